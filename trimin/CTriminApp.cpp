#include "trimin/CTriminApp.h"

namespace kelm {

bool CTriminApp::InitInstance() {
  CTriminDlg dialog(services_);
  const WindowId window = dialog.Create();
  if (window == kNoWindow) return false;
  if (prepareWindow_) prepareWindow_(window);
  services_.toolkit.RunModalLoop(window);
  return false;
}

}  // namespace kelm
