#include "gui/programs/ProgramMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "gui/programs/SuiteImages.h"
#include "platform/Paths.h"
#include "records/BenchSettings.h"
#include "records/RecordFile.h"

namespace kelm {
namespace {

// --help and --version are answered before any window system is needed.
bool AnswersAtOnce(int argc, char** argv, const ProgramDescription& program) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(program.usage, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program.name, KELM_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

BenchServices::BenchServices(const ProgramDescription& program)
    : profile(program.name),
      lock(program.instanceLock),
      sharedMemory({}, clock),
      emulator(emu::Emulator::InFolder(EmulatorDir())),
      transport(*emulator),
      records{records::RecordsDir(),
              records::LoadBenchSettings(conReader, records::BenchSettingsPath()),
              wallClock, records::LoginName(), KELM_VERSION, &reportWriter},
      endSignals_([this](int) {
        endAsked_ = true;
        toolkit.EndSession();
        if (wizard_ != kNoWindow) toolkit.PostMessage(wizard_, WM_COMMAND, IDCANCEL, 0);
      }) {
  toolkit.SetImageProvider(program.images);
}

void BenchServices::WizardMade(WindowId window) {
  wizard_ = window;
  if (endAsked_) toolkit.PostMessage(wizard_, WM_COMMAND, IDCANCEL, 0);
}

BoardMenuServices BenchServices::BoardMenu() {
  return BoardMenuServices{toolkit, profile, sharedMemory, conReader, transport, DiagnosticsDir()};
}

int RunProgram(int argc, char** argv, const ProgramDescription& program,
               const std::function<void(BenchServices&)>& runWizard) {
  if (AnswersAtOnce(argc, argv, program)) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName(program.name);
  QApplication::setApplicationVersion(KELM_VERSION);
  QApplication::setOrganizationName("KELM");
  QApplication::setDesktopFileName(program.command);
  QApplication::setWindowIcon(QIcon(program.images(kIconResource)));

  BenchServices services(program);
  runWizard(services);
  return 0;
}

}  // namespace kelm
