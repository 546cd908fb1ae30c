#include "gui/programs/ProgramMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "gui/EndSignals.h"
#include "gui/QtToolkit.h"
#include "gui/programs/AutoMain.h"
#include "gui/programs/SuiteImages.h"
#include "instruments/InstrumentSettings.h"
#include "platform/Paths.h"
#include "records/BenchSettings.h"
#include "records/RecordFile.h"

namespace kelm {
namespace {

// The end of every program's --help: what a run without a window prints
// and how it ends.
constexpr const char* kAutomaticRunEnd =
    "\n"
    "A run without a window prints its progress and the wizard's texts on\n"
    "standard output as '[k/n] ...' lines, and the boxes it answered.\n"
    "Exit codes of --auto: 0 every point passed and was saved; 1 a point failed\n"
    "(the stored constants are back); 2 the command line or the bench settings\n"
    "are unusable; 3 an instrument or the board failed, a signal stopped the run,\n"
    "or the report could not be written (the stored constants are back, the\n"
    "source's output off).\n";

// --help and --version are answered before any window system is needed.
bool AnswersAtOnce(int argc, char** argv, const ProgramDescription& program) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(program.usage, stdout);
      std::fputs(kAutomaticRunEnd, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program.name, KELM_VERSION);
      return true;
    }
  }
  return false;
}

void SetUpApplication(const ProgramDescription& program) {
  QApplication::setApplicationName(program.name);
  QApplication::setApplicationVersion(KELM_VERSION);
  QApplication::setOrganizationName("KELM");
  QApplication::setDesktopFileName(program.command);
  QApplication::setWindowIcon(QIcon(program.images(kIconResource)));
}

records::BenchSettings SettingsOrDefaults(IPrivateProfileReader& reader, std::string& error) {
  return records::LoadBenchSettings(reader, records::BenchSettingsPath(), error).value_or(records::BenchSettings{});
}

// The wizard in its window. SIGTERM, SIGHUP and SIGINT end it from the
// moment it is made through its exit path (Escape), as one that came before
// does now. Unusable bench settings are said in a box and end the program
// before the wizard: it would grade points by tolerances nobody chose.
int RunWindow(int argc, char** argv, const ProgramDescription& program, const ProgramWizard& wizard) {
  QApplication app(argc, argv);
  SetUpApplication(program);
  QtToolkit qt;
  qt.SetImageProvider(program.images);
  BenchServices services(program, qt);
  WindowId made = kNoWindow;
  bool endAsked = false;
  EndSignals endSignals([&](int) {
    endAsked = true;
    qt.EndSession();
    if (made != kNoWindow) qt.PostMessage(made, WM_COMMAND, IDCANCEL, 0);
  });
  if (!services.settingsError.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.command, services.settingsError.c_str());
    // A stop signal closes the box as it would the wizard.
    qt.MessageBox(kNoWindow, services.settingsError + "\n\n" + program.name + " ends: correct the file and start it again.",
                  BoxButtons::Ok, BoxIcon::Exclamation);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  wizard.runWindow(services, [&](WindowId window, int debugCommand) {
    qt.AddShortcut(window, QKeySequence("Ctrl+Shift+D"), debugCommand);
    made = window;
    if (endAsked) qt.PostMessage(made, WM_COMMAND, IDCANCEL, 0);
  });
  return 0;
}

}  // namespace

void PinnedProfile::Pin(const std::string& section, const std::string& entry, std::string value) {
  pinned_[{section, entry}] = std::move(value);
}

std::string PinnedProfile::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) {
  const auto it = pinned_.find({section, entry});
  return it != pinned_.end() ? it->second : file_.GetProfileString(section, entry, defaultValue);
}

int PinnedProfile::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
  const auto it = pinned_.find({section, entry});
  if (it == pinned_.end()) return file_.GetProfileInt(section, entry, defaultValue);
  try {
    return std::stoi(it->second);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool PinnedProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                       const std::string& value) {
  const auto it = pinned_.find({section, entry});
  if (it == pinned_.end()) return file_.WriteProfileString(section, entry, value);
  it->second = value;
  return true;
}

bool PinnedProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return WriteProfileString(section, entry, std::to_string(value));
}

BenchServices::BenchServices(const ProgramDescription& program, IToolkit& screen_)
    : screen(screen_),
      toolkit(screen_),
      profileFile(program.name),
      profile(profileFile),
      lock(program.instanceLock),
      sharedMemory({}, clock),
      emulator(emu::Emulator::InFolder(EmulatorDir())),
      transport(*emulator),
      records{records::RecordsDir(), SettingsOrDefaults(conReader, settingsError), wallClock, records::LoginName(),
              KELM_VERSION, &reportWriter} {}

BoardMenuServices BenchServices::BoardMenu() {
  return BoardMenuServices{toolkit, profile, sharedMemory, conReader, transport, DiagnosticsDir()};
}

std::optional<autocal::AutoBenchSetup> BenchServices::AutoSetup(std::string& error) {
  if (!settingsError.empty()) {
    error = settingsError;
    return std::nullopt;
  }
  const std::string path = records::BenchSettingsPath();
  std::optional<instruments::InstrumentSettings> settings =
      instruments::LoadInstrumentSettings(conReader, path, error);
  if (!settings) return std::nullopt;
  return autocal::AutoBenchSetup{std::move(*settings), clock, {}};
}

autocal::AutoOutcome PlayWizard(BenchServices& bench, WindowId wizard,
                                const std::function<autocal::AutoOutcome()>& run,
                                const std::function<void(int)>& ended) {
  if (wizard == kNoWindow) return autocal::AutoOutcome::BenchError;
  // The wizard opens its board by what it posts itself; the run starts on
  // the wizard as the technician finds it.
  if (bench.headless != nullptr) bench.headless->DeliverPosted();
  const autocal::AutoOutcome outcome = run();
  bench.toolkit.PostMessage(wizard, WM_COMMAND, IDCANCEL, 0);
  const int result = bench.toolkit.RunModalLoop(wizard);
  if (ended) ended(result);
  return outcome;
}

int RunProgram(int argc, char** argv, const ProgramDescription& program, const ProgramWizard& wizard) {
  if (AnswersAtOnce(argc, argv, program)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!autocal::MentionsAutomaticRun(args)) return RunWindow(argc, argv, program, wizard);

  std::string error;
  const std::optional<autocal::AutoCommandLine> line =
      autocal::ParseAutoCommandLine(program.automatic, args, error);
  if (!line) {
    std::fprintf(stderr, "%s: %s\nUsage: %s\nTry '%s --help' for more.\n", program.command, error.c_str(),
                 autocal::AutoSynopsis(program.automatic).c_str(), program.command);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  return RunWithoutWindow(argv[0], program, wizard, *line);
}

}  // namespace kelm
