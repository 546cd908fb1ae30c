// Trimin, the input calibration program: the real services of a Linux bench
// around the wizard.

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <cstdio>
#include <cstring>

#include "common/board/SharedInfo.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "gui/EndSignals.h"
#include "gui/QtToolkit.h"
#include "gui/programs/SuiteImages.h"
#include "gui/report/ReportWriter.h"
#include "platform/BoardMarks.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/BenchSettings.h"
#include "records/RecordFile.h"
#include "records/RecordServices.h"
#include "trimin/CTriminApp.h"
#include "trimin/TriminTemplates.h"

namespace {

constexpr const char* kUsage =
    "Usage: trimin [--help] [--version] [Qt options]\n"
    "Calibrates the analog inputs of a 73xx data-acquisition board.\n"
    "\n"
    "The board and its configuration (.con) file are chosen in the program's\n"
    "File and Board menus. Without hardware the emulated boards answer; create\n"
    "one with 'boardsim create'.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KELM/Trimin.ini   settings\n"
    "  $XDG_CONFIG_HOME/KELM/zov73er-bench.ini\n"
    "                                     tolerances, due interval, instruments\n"
    "  $XDG_DATA_HOME/KELM/zov73er/records\n"
    "                                     calibration records, one file per board\n"
    "  $ZOV73ER_DIAGNOSTICS_DIR           default .con files\n"
    "  $ZOV73ER_EMULATOR_DIR              emulated boards\n"
    "  $XDG_RUNTIME_DIR                   instance lock, board record shared by the\n"
    "                                     running programs of the session\n"
    "\n"
    "Ctrl+Shift+D switches the debug (simulation) mode.\n"
    "\n"
    "SIGTERM, SIGHUP and SIGINT end the program as File > Exit does, putting\n"
    "back the stored constants of a calibration begun.\n";

// --help and --version are answered before any window system is needed.
bool AnswersAtOnce(int argc, char** argv, int& code) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      code = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("Trimin 1.1");
      code = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (AnswersAtOnce(argc, argv, code)) return code;

  QApplication app(argc, argv);
  QApplication::setApplicationName("Trimin");
  QApplication::setApplicationVersion("1.1");
  QApplication::setOrganizationName("KELM");
  QApplication::setDesktopFileName("trimin");
  QApplication::setWindowIcon(QIcon(kelm::SuiteImage(kelm::kIconResource)));

  kelm::QtToolkit toolkit;
  toolkit.SetImageProvider(kelm::SuiteImage);
  kelm::IniFileProfile profile("Trimin");
  kelm::RealClock clock;
  kelm::FileInstanceLock lock("KELM_CALIBRATION");
  kelm::PosixSharedMemory sharedMemory({}, clock);
  kelm::IniFileReader conReader;
  auto emulator = kelm::emu::Emulator::InFolder(kelm::EmulatorDir());
  kelm::emu::EmulatorTransport transport(*emulator);
  kelm::emu::TolvexLibrary library;
  kelm::records::SystemWallClock wallClock;
  kelm::report::QtReportWriter reportWriter;
  kelm::records::RecordServices records{
      kelm::records::RecordsDir(),
      kelm::records::LoadBenchSettings(conReader, kelm::records::BenchSettingsPath()),
      wallClock, kelm::records::LoginName(), "1.1", &reportWriter};

  kelm::FileBoardMarks marks;

  kelm::TriminServices services{
      toolkit, profile, lock, library, clock,
      kelm::BoardMenuServices{toolkit, profile, sharedMemory, conReader, transport,
                              kelm::DiagnosticsDir()},
      {}, &marks, &records};
  // A signal ends the program through the wizard's exit path, as Exit does;
  // one that comes before the window exists is answered once it does.
  kelm::WindowId wizard = kelm::kNoWindow;
  bool endAsked = false;
  kelm::EndSignals endSignals([&](int) {
    endAsked = true;
    toolkit.EndSession();
    if (wizard != kelm::kNoWindow) toolkit.PostMessage(wizard, kelm::WM_COMMAND, kelm::IDCANCEL, 0);
  });
  kelm::CTriminApp theApp(services, [&](kelm::WindowId window) {
    toolkit.AddShortcut(window, QKeySequence("Ctrl+Shift+D"), kelm::IDC_DEBUG);
    wizard = window;
    if (endAsked) toolkit.PostMessage(wizard, kelm::WM_COMMAND, kelm::IDCANCEL, 0);
  });
  theApp.InitInstance();
  return 0;
}
