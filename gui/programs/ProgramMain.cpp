/*
 * Takes a program from its command line to its exit code. RunProgram answers help and version
 * requests, then either runs the wizard in a Qt window through RunWindow or passes the parsed line
 * to RunWithoutWindow. The windowed path builds a BenchServices, which loads the bench settings
 * and keeps any error in settingsError, to be looked at before the wizard runs. PinnedProfile lays
 * entries held in memory over the profile file, and PlayWizard drives a wizard through an
 * automatic run and then closes it.
 */
#include "gui/programs/ProgramMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "gui/EndSignals.h"
#include "gui/QtToolkit.h"
#include "gui/programs/AutoMain.h"
#include "gui/programs/SuiteImages.h"
#include "instruments/InstrumentSettings.h"
#include "platform/Paths.h"
#include "records/BackupFolder.h"
#include "records/BenchSettings.h"
#include "records/RecordFile.h"
#include "records/SqliteRecordStore.h"

namespace kelm {
namespace {

// The end of every program's --help: what a run without a window prints
// and how it ends.
constexpr const char* kAutomaticRunEnd =
    "\n"
    "A run without a window prints its progress and the wizard's texts on\n"
    "standard output as '[k/n] ...' lines, and the boxes it answered; what failed\n"
    "goes to standard error. Its outcome line comes last, once nothing is left\n"
    "to fail: 'Passed (exit code 0): ...' on standard output, any other on\n"
    "standard error. With --json standard output carries one JSON object a line\n"
    "instead, each with a \"type\": plan, step (index, total), point (values,\n"
    "verdict), box, file, message, problem, signal, report, and last the outcome\n"
    "(exitCode); standard error reads as without it.\n"
    "\n"
    "Who, what and where, for the records and the report of a run (--auto):\n"
    "  --operator NAME    who calibrates (default: the login name)\n"
    "  --asset ID         the board's asset id in the laboratory's inventory\n"
    "                     (default: [Assets] BoardN= of the bench settings)\n"
    "  --ambient C[,RH]   the room's temperature in degrees Celsius (-40 to 85)\n"
    "                     and relative humidity in % (0 to 100), e.g. 23.1,45\n"
    "  --allow-overdue-reference\n"
    "                     run with a reference past its own calibration due date\n"
    "                     (CalibrationDue= of the bench settings); refused\n"
    "                     otherwise, and the record and report say so\n"
    "\n"
    "Exit codes of a run without a window (--auto):\n"
    "  0  every point passed and every range was saved\n"
    "  1  a point failed before its save: the board's stored constants are back\n"
    "  2  the command line, the bench settings, the --con file or the --report\n"
    "     file cannot be used, or a reference is overdue; nothing was touched\n"
    "  3  an instrument or the board failed, a signal stopped the run, or the\n"
    "     report could not be written (the range under way has its stored\n"
    "     constants back, the source's output is off)\n"
    "  4  saved, but an as-left point failed, or was conditional under the guarded\n"
    "     decision rule ([Decision] Rule=guarded): the board holds the new constants\n"
    "An option that is neither one of these nor Qt's ends the program with\n"
    "exit code 2, with or without --auto.\n";

// --help and --version are answered before any window system is needed.
bool AnswersAtOnce(int argc, char** argv, const ProgramDescription& program) {
  // The first match decides: `--version --help` prints the version alone. RunProgram calls this
  // before it looks for an automatic run, so a --help beside --auto prints the help and starts
  // nothing.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(program.usage, stdout);
      // fputs rather than printf: the text holds a bare % sign, which printf would take as a
      // conversion.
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

// Call this once the QApplication exists: the icon is a QPixmap, which Qt cannot make before then.
void SetUpApplication(const ProgramDescription& program) {
  QApplication::setApplicationName(program.name);
  QApplication::setApplicationVersion(KELM_VERSION);
  QApplication::setOrganizationName("KELM");
  QApplication::setDesktopFileName(program.command);
  QApplication::setWindowIcon(QIcon(program.images(kIconResource)));
}

// Gives the defaults when loading fails, so a member can be initialized from it. The value alone
// does not show the failure; callers must look at `error` before they use the settings.
records::BenchSettings SettingsOrDefaults(IPrivateProfileReader& reader, std::string& error) {
  return records::LoadBenchSettings(reader, records::BenchSettingsPath(), error).value_or(records::BenchSettings{});
}

// The wizard in its window. SIGTERM, SIGHUP and SIGINT end every modal
// window of ours as its close box does, the innermost first, and then the
// wizard through its exit path (Escape); one that comes before the wizard's
// window runs ends it as soon as it does. Unusable bench settings are said
// in a box and end the program before the wizard: it would grade points by
// tolerances nobody chose.
int RunWindow(int argc, char** argv, const ProgramDescription& program, const ProgramWizard& wizard) {
  // Declared first so that it is destroyed last, after the toolkit and the services that use it.
  QApplication app(argc, argv);
  // Qt has taken its own options out: anything left is a mistake, refused
  // before a window shows.
  if (const QStringList left = QCoreApplication::arguments(); left.size() > 1) {
    // Index 0 is the program's own name, so index 1 is the first leftover. With `trimin -style
    // fusion --foo`, Qt takes the first two arguments and the message names --foo.
    std::fprintf(stderr, "%s: %s: unknown option\nTry '%s --help' for more.\n", program.command,
                 left[1].toLocal8Bit().constData(), program.command);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  SetUpApplication(program);
  QtToolkit qt;
  qt.SetImageProvider(program.images, SuiteImageName);
  BenchServices services(program, qt);
  // The lambda holds `qt` by reference, so this is declared after `qt` and destroyed before it. It
  // stands ahead of the settings check so that the error box is covered too.
  EndSignals endSignals([&](int) { qt.EndSession(); });
  if (!services.settingsError.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.command, services.settingsError.c_str());
    // A stop signal closes the box as it would the wizard.
    qt.MessageBox(kNoWindow, services.settingsError + "\n\n" + program.name + " ends: correct the file and start it again.",
                  BoxButtons::Ok, BoxIcon::Exclamation);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  services.details.Serve(services.records);
  wizard.runWindow(services, [&](WindowId window, int debugCommand) {
    qt.AddShortcut(window, QKeySequence("Ctrl+Shift+D"), debugCommand);
  });
  // Zero however the wizard was left: runWindow returns no result, and the graded exit codes
  // belong to automatic runs.
  return 0;
}

}  // namespace

void PinnedProfile::Pin(const std::string& section, const std::string& entry, std::string value) {
  // A second Pin of the same entry replaces the first. The key is compared exactly, letter case
  // included, so readers must spell section and entry as the Pin did.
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
    // stoi reads the leading number and throws when there is none or it does not fit an int. A
    // pinned "3" gives 3, while "abc" gives the caller's default; the file is not asked in either
    // case.
    return std::stoi(it->second);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool PinnedProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                       const std::string& value) {
  const auto it = pinned_.find({section, entry});
  // Writing does not create a pin: an entry that was not pinned beforehand goes to the file.
  if (it == pinned_.end()) return file_.WriteProfileString(section, entry, value);
  it->second = value;
  return true;
}

bool PinnedProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  // Goes through the string form so that the pin check stands in one place.
  return WriteProfileString(section, entry, std::to_string(value));
}

// Members are made in the order the struct declares them, not the order written here, and later
// ones use earlier ones. conReader and settingsError must come before benchSettings, whose loading
// reads through the one and writes to the other; wallClock and benchSettings before recordKeeping;
// and recordKeeping and reportWriter before records. Moving a declaration in the struct can break
// this with no change here.
BenchServices::BenchServices(const ProgramDescription& program, IToolkit& screen_)
    : screen(screen_),
      toolkit(screen_),
      profileFile(program.name),
      profile(profileFile),
      lock(program.instanceLock),
      sharedMemory({}, clock),
      emulator(emu::Emulator::InFolder(EmulatorDir())),
      transport(*emulator),
      benchSettings(SettingsOrDefaults(conReader, settingsError)),
      recordKeeping({records::NewRunId(wallClock.Now()), program.name, KELM_VERSION, records::HostName(),
                     records::LoginName(), wallClock.Now()},
                    wallClock, records::RecordDatabasePath(), records::RecordsDir(), benchSettings.database),
      records{recordKeeping.Store(), benchSettings,
              wallClock, records::LoginName(), KELM_VERSION, &reportWriter, recordKeeping.Session(),
              recordKeeping.Error(), {}, "", {}},
      details(settingsWriter, records::BenchSettingsPath()) {
  // Warnings do not stop the program. They go to standard error because standard output may be
  // carrying JSON lines.
  for (const std::string& warning : recordKeeping.Warnings())
    std::fprintf(stderr, "%s: %s\n", program.command, warning.c_str());
}

BoardMenuServices BenchServices::BoardMenu() {
  BoardMenuServices services{toolkit, profile, sharedMemory, conReader, transport, DiagnosticsDir()};
  // Read when a dialog opens, so an edit of the settings counts at once.
  services.backupFolder = [this](std::string& error) {
    return records::LoadBackupFolder(conReader, records::BenchSettingsPath(), error).value_or("");
  };
  services.wallTime = [] { return std::time(nullptr); };
  // Copied as it stands now, so `console` has to be set before the menu's services are asked for.
  services.console = console;
  return services;
}

std::optional<autocal::AutoBenchSetup> BenchServices::AutoSetup(std::string& error) {
  if (!settingsError.empty()) {
    error = settingsError;
    return std::nullopt;
  }
  const std::string path = records::BenchSettingsPath();
  std::optional<instruments::InstrumentSettings> settings =
      instruments::LoadInstrumentSettings(conReader, path, error);
  // The folder itself is not used here. It is loaded so that a faulty setting refuses the run now,
  // before the wizard is started.
  if (!settings || !records::LoadBackupFolder(conReader, path, error)) return std::nullopt;
  // The setup carries a pointer to this object's records, so it must not outlive the
  // BenchServices.
  return autocal::AutoBenchSetup{std::move(*settings), clock, {}, &records};
}

autocal::AutoOutcome PlayWizard(BenchServices& bench, WindowId wizard,
                                const std::function<autocal::AutoOutcome()>& run,
                                const std::function<void(int)>& ended) {
  // Without a window neither `run` nor `ended` is called.
  if (wizard == kNoWindow) return autocal::AutoOutcome::BenchError;
  // The wizard opens its board by what it posts itself; the run starts on
  // the wizard as the technician finds it.
  if (bench.headless != nullptr) bench.headless->DeliverPosted();
  const autocal::AutoOutcome outcome = run();
  // Posted rather than sent: the message waits in the queue until the modal loop below starts and
  // takes it, which ends that loop. Without it the loop would wait for a user who is not there.
  bench.toolkit.PostMessage(wizard, WM_COMMAND, IDCANCEL, 0);
  const int result = bench.toolkit.RunModalLoop(wizard);
  // The dialog's result goes to `ended` alone; the caller gets the outcome of the run.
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
    // Plain text even when the line asked for JSON: parsing failed, so there is no RunOutput yet
    // to write through.
    std::fprintf(stderr, "%s: %s\nUsage: %s\nTry '%s --help' for more.\n", program.command, error.c_str(),
                 autocal::AutoSynopsis(program.automatic).c_str(), program.command);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  // Of the raw arguments only argv[0] goes on, for the application made there. The rest has
  // already been parsed into `line`.
  return RunWithoutWindow(argv[0], program, wizard, *line);
}

}  // namespace kelm
