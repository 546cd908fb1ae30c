#include "trimin/CTriminApp.h"

namespace kelm {

bool CTriminApp::InitInstance() {
  CTriminDlg dialog(services_);
  dialog.DoModal();
  return false;
}

}  // namespace kelm
