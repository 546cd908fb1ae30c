/*
 * Keeps the wizard on the stack so that it outlives its window's run.
 */
#include "trimin/CTriminApp.h"

#include "common/frame/WizardFrame.h"

namespace kelm {

bool CTriminApp::InitInstance() {
  CTriminDlg dialog(services_);
  RunWizardWindow(services_.toolkit, dialog.Create(), prepareWindow_);
  return false;
}

}  // namespace kelm
