#pragma once
// What the main() of every program of the suite does around its wizard: the
// answers to --help and --version before any window system is needed, the
// Qt application with the program's name, icon and desktop entry, and the
// real services of a Linux bench (the toolkit, the profile, the instance
// lock, the shared record, the emulated boards' driver and libtolvex). With
// --auto the same wizard runs without a window, played by the automatic run.

#include <QPixmap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "autocal/AutoCommandLine.h"
#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "common/board/CBrdMenu.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "gui/report/ReportWriter.h"
#include "headless/HeadlessToolkit.h"
#include "platform/BoardMarks.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/ProgramRecords.h"
#include "records/RecordServices.h"
#include "records/RunDetails.h"

namespace kelm {

struct ProgramDescription {
  const char* name;          // "Trimin": application, settings file and box caption
  const char* command;       // "trimin": the desktop entry's name
  const char* usage;         // the text of --help
  const char* instanceLock;  // the single-instance lock's name
  QPixmap (*images)(int resource);
  autocal::AutoProgram automatic;  // which automatic run --auto makes
};

// The program's settings file, with entries a run without a window pins
// for itself (the board and .con file of its command line): those are read
// from here and written only here, so the run leaves the technician's
// choices in the file as they were.
class PinnedProfile final : public IProfile {
 public:
  explicit PinnedProfile(IProfile& file) : file_(file) {}
  void Pin(const std::string& section, const std::string& entry, std::string value);
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;

 private:
  IProfile& file_;
  std::map<std::pair<std::string, std::string>, std::string> pinned_;
};

// Made once the Qt application exists; everything the wizard is handed.
// `screen` is the Qt toolkit in the window, the headless one without; the
// wizard is always made with the pilot over it.
struct BenchServices {
  BenchServices(const ProgramDescription& program, IToolkit& screen);
  BoardMenuServices BoardMenu();
  // What an automatic run needs of the bench: the instruments of the bench
  // settings file. Nothing, with `error` saying why, when the file (its
  // instruments or its tolerances) is unusable.
  std::optional<autocal::AutoBenchSetup> AutoSetup(std::string& error);
  // Calibration > Automatic... in the window: the run's window, or a box
  // saying what is wrong with the bench settings.
  template <typename Wizard>
  std::function<void(Wizard&)> AutomaticHook(
      void (*open)(Wizard&, autocal::AutoPilotToolkit&, const autocal::AutoBenchSetup&)) {
    return [this, open](Wizard& wizard) {
      std::string error;
      if (const std::optional<autocal::AutoBenchSetup> setup = AutoSetup(error))
        open(wizard, toolkit, *setup);
      else
        toolkit.MessageBox(kNoWindow, error, BoxButtons::Ok, BoxIcon::Exclamation);
    };
  }

  IToolkit& screen;
  // The screen of a run without a window, else null.
  HeadlessToolkit* headless = nullptr;
  // Where the board menu's and the wizards' console lines go; none: standard output.
  ConsoleLine console;
  autocal::AutoPilotToolkit toolkit;
  IniFileProfile profileFile;
  PinnedProfile profile;
  RealClock clock;
  FileInstanceLock lock;
  PosixSharedMemory sharedMemory;
  IniFileReader conReader;
  std::unique_ptr<emu::Emulator> emulator;
  emu::EmulatorTransport transport;
  emu::TolvexLibrary library;
  FileBoardMarks marks;
  records::SystemWallClock wallClock;
  report::QtReportWriter reportWriter;
  // Why the bench settings file cannot be used, else empty: then nothing
  // runs (records hold the defaults only until the program has said so).
  std::string settingsError;
  records::BenchSettings benchSettings;
  // One session for the program run, or for the automatic run it makes.
  records::ProgramRecords recordKeeping;
  records::RecordServices records;
  // What the window asks of its program run (Serve makes the records take
  // it); a run without a window takes its command line instead.
  IniFileWriter settingsWriter;
  records::RunDetails details;
};

// What a program does with its wizard: run it in its window, or let an
// automatic run play it without one (the outcome is the exit code).
struct ProgramWizard {
  // `prepare` sees the wizard's window before it runs, with the id of the
  // debug switch's command (Ctrl+Shift+D).
  using Prepare = std::function<void(WindowId window, int debugCommand)>;
  std::function<void(BenchServices&, const Prepare& prepare)> runWindow;
  std::function<autocal::AutoOutcome(BenchServices&, const autocal::AutoBenchSetup&, const autocal::AutoPlan&,
                                     autocal::IAutoReport&)>
      runAutomatic;
};

// The automatic run over the wizard's window, made and never shown, then
// the wizard's own exit path, as the technician leaves it; `ended` hears
// the dialog's result.
autocal::AutoOutcome PlayWizard(BenchServices& bench, WindowId wizard,
                                const std::function<autocal::AutoOutcome()>& run,
                                const std::function<void(int result)>& ended = {});

// Answers --help or --version, or makes the Qt application and the bench's
// services and runs the program's wizard on them. The process's exit code.
int RunProgram(int argc, char** argv, const ProgramDescription& program, const ProgramWizard& wizard);

}  // namespace kelm
