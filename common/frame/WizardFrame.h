#pragma once
// What the main windows of both wizards have around their pages: one
// instance at a time, the program's About item and box, its icon, the modal
// run of the window, the question a save asks while no backup was made,
// and whether a typed check runs.

#include <functional>
#include <optional>
#include <string>

#include "common/toolkit/Toolkit.h"
#include "platform/InstanceLock.h"
#include "records/BenchSettings.h"

namespace kelm {

// Takes the program's single-instance lock. While another instance holds it
// `alreadyRunning` is shown and the process ends with exit code 1. A lock
// that cannot be used at all ends it with 1 too, telling why on standard
// error under the program's name and in a box: ending without a word would
// leave the operator with nothing to go on.
void TakeInstanceLock(IInstanceLock& lock, IToolkit& toolkit, const char* programName,
                      const char* alreadyRunning);

// Appends a separator and the About item (system command IDM_ABOUTBOX) to
// the window's system menu, if it has one, and gives it the program icon.
void AddAboutItemAndIcon(IToolkit& toolkit, WindowId window, const char* aboutItem,
                         int iconResource);

// The About box from its template, modal over `owner`, closed by OK or Escape.
void ShowAboutBox(IToolkit& toolkit, const DialogTemplate& about, WindowId owner);

// Runs the wizard's window modally once `prepare` has seen it (the program's
// keyboard shortcuts, which are no toolkit operation). The dialog's result;
// nothing when the window could not be made.
std::optional<int> RunWizardWindow(IToolkit& toolkit, WindowId window,
                                   const std::function<void(WindowId)>& prepare);

// The save's backup question, asked while `backupDone` is 0: Yes runs
// `backup` (the Calibration menu's Backup) and goes on only once it wrote
// the file, otherwise asks again; No goes on without one. False when the
// operator cancelled: nothing may be saved then.
bool BackupBeforeSave(IToolkit& toolkit, WindowId owner, const int& backupDone,
                      const std::function<int()>& backup);

// Whether a check whose readings the operator types runs now, as the bench
// settings choose: always, never, or as the operator answers `question`
// (Yes or No).
bool RunsManualCheck(IToolkit& toolkit, WindowId owner, records::ManualCheck choice,
                     const std::string& question);

// The wizard's heading names a check while the check's window is open, and
// is what it was once the window has gone. `push` shows the heading.
class CheckHeading {
 public:
  CheckHeading(std::string& heading, const std::string& check, std::function<void()> push);
  ~CheckHeading();
  CheckHeading(const CheckHeading&) = delete;
  CheckHeading& operator=(const CheckHeading&) = delete;

 private:
  std::string& heading_;
  std::string before_;
  std::function<void()> push_;
};

}  // namespace kelm
