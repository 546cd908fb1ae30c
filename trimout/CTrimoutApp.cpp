#include "trimout/CTrimoutApp.h"

#include "common/frame/WizardFrame.h"

namespace kelm {

bool CTrimoutApp::InitInstance() {
  CTrimoutDlg dialog(services_);
  const std::optional<int> result =
      RunWizardWindow(services_.toolkit, dialog.Create(), prepareWindow_);
  // Exit, Escape and the close box end the dialog alike; a dialog that
  // never ran leaves nothing to put back.
  if (result == IDOK || result == IDCANCEL) dialog.ReleaseBoard();
  return false;
}

}  // namespace kelm
