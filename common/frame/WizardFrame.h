#pragma once
// What the main windows of both wizards have around their pages: one
// instance at a time, the program's About item and box, its icon, the modal
// run of the window, and the question a save asks while no backup was made.

#include <functional>
#include <optional>

#include "common/toolkit/Toolkit.h"
#include "platform/InstanceLock.h"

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

}  // namespace kelm
