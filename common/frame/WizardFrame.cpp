/*
 * Supplies the steps a wizard's main window shares around its pages, each a free function working
 * through the toolkit passed in. They keep no state between calls; what must persist, such as the
 * backup flag or the heading text, belongs to the caller and comes in by reference. Questions loop
 * or return according to the button pressed, and CheckHeading ties a temporary heading to a scope.
 */
#include "common/frame/WizardFrame.h"

#include <cstdio>
#include <string>
#include <utility>

namespace kelm {

void TakeInstanceLock(IInstanceLock& lock, IToolkit& toolkit, const char* programName,
                      const char* alreadyRunning) {
  switch (lock.Acquire()) {
    case LockResult::Acquired:
      return;
    case LockResult::AlreadyHeld:
      toolkit.MessageBox(kNoWindow, alreadyRunning, BoxButtons::Ok, BoxIcon::None);
      toolkit.ExitProcess(1);
      // Keeps control out of the next case should ExitProcess come back to its caller.
      return;
    case LockResult::Failed: {
      std::string problem = lock.Problem();
      if (problem.empty()) problem = "The program's instance lock cannot be used.";
      std::fprintf(stderr, "%s: %s\n", programName, problem.c_str());
      toolkit.MessageBox(kNoWindow, problem, BoxButtons::Ok, BoxIcon::Stop);
      toolkit.ExitProcess(1);
      return;
    }
  }
}

void AddAboutItemAndIcon(IToolkit& toolkit, WindowId window, const char* aboutItem,
                         int iconResource) {
  if (toolkit.HasSystemMenu(window)) {
    toolkit.AppendSystemMenuSeparator(window);
    toolkit.AppendSystemMenuItem(window, IDM_ABOUTBOX, aboutItem);
  }
  toolkit.SetWindowIcon(window, iconResource);
}

// The handler lives on this stack frame, which the modal loop keeps alive until the box ends.
// OnInitDialog must have run by the time CreateDialogWindow returns, since the loop is started on
// the window it stored in `self`.
void ShowAboutBox(IToolkit& toolkit, const DialogTemplate& about, WindowId owner) {
  struct AboutBox final : IWindowHandler {
    explicit AboutBox(IToolkit& tk) : toolkit(tk) {}
    bool OnInitDialog(WindowId window) override {
      self = window;
      return true;
    }
    bool OnCommand(int id) override {
      if (id != IDOK && id != IDCANCEL) return false;
      toolkit.EndDialog(self, id);
      return true;
    }
    IToolkit& toolkit;
    WindowId self = kNoWindow;
  } box(toolkit);
  toolkit.CreateDialogWindow(about, box, owner);
  toolkit.RunModalLoop(box.self);
}

std::optional<int> RunWizardWindow(IToolkit& toolkit, WindowId window,
                                   const std::function<void(WindowId)>& prepare) {
  if (window == kNoWindow) return std::nullopt;
  if (prepare) prepare(window);
  return toolkit.RunModalLoop(window);
}

bool BackupBeforeSave(IToolkit& toolkit, WindowId owner, const int& backupDone,
                      const std::function<int()>& backup) {
  // backupDone is a reference read afresh each round, so a backup that sets it ends the loop too.
  // A Yes whose backup does not return 1 leads back to the question.
  while (backupDone == 0) {
    const int answer = toolkit.MessageBox(
        owner, "Warning: Do you want to backup existing\ncalibration constants before continuing?",
        BoxButtons::YesNoCancel, BoxIcon::Exclamation);
    if (answer == IDCANCEL) return false;
    if (answer == IDNO) return true;
    if (answer == IDYES && backup() == 1) return true;
  }
  return true;
}

bool RunsManualCheck(IToolkit& toolkit, WindowId owner, records::ManualCheck choice,
                     const std::string& question) {
  switch (choice) {
    case records::ManualCheck::Always: return true;
    case records::ManualCheck::Never: return false;
    case records::ManualCheck::Ask: break;
  }
  return toolkit.MessageBox(owner, question, BoxButtons::YesNo, BoxIcon::Question) == IDYES;
}

// before_ copies the old text before the body overwrites it. The heading string is held by
// reference and must outlive this object.
CheckHeading::CheckHeading(std::string& heading, const std::string& check,
                           std::function<void()> push)
    : heading_(heading), before_(heading), push_(std::move(push)) {
  heading_ = check;
  push_();
}

CheckHeading::~CheckHeading() {
  heading_ = before_;
  // Pushed after the text is restored, or the window would go on showing the check's name.
  push_();
}

}  // namespace kelm
