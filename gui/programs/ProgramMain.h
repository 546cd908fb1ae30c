#pragma once
// What the main() of every program of the suite does around its wizard: the
// answers to --help and --version before any window system is needed, the
// Qt application with the program's name, icon and desktop entry, and the
// real services of a Linux bench (the Qt toolkit, the profile, the instance
// lock, the shared record, the emulated boards' driver and libtolvex).

#include <QPixmap>
#include <functional>
#include <memory>

#include "common/board/CBrdMenu.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "gui/EndSignals.h"
#include "gui/QtToolkit.h"
#include "gui/report/ReportWriter.h"
#include "platform/BoardMarks.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/RecordServices.h"

namespace kelm {

struct ProgramDescription {
  const char* name;          // "Trimin": application, settings file and box caption
  const char* command;       // "trimin": the desktop entry's name
  const char* usage;         // the text of --help
  const char* instanceLock;  // the single-instance lock's name
  QPixmap (*images)(int resource);
};

// Made once the Qt application exists; everything the wizard is handed.
struct BenchServices {
  explicit BenchServices(const ProgramDescription& program);
  BoardMenuServices BoardMenu();
  // The wizard's window is made: SIGTERM, SIGHUP and SIGINT end it from here
  // through its exit path (Escape), as one that came before does now.
  void WizardMade(WindowId window);

  QtToolkit toolkit;
  IniFileProfile profile;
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
  records::RecordServices records;

 private:
  WindowId wizard_ = kNoWindow;
  bool endAsked_ = false;
  EndSignals endSignals_;
};

// Answers --help or --version, or makes the Qt application and the bench's
// services and runs the program's wizard on them. The process's exit code.
int RunProgram(int argc, char** argv, const ProgramDescription& program,
               const std::function<void(BenchServices&)>& runWizard);

}  // namespace kelm
