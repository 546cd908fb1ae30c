#pragma once
// The application object of Trimout: runs the wizard modally, then puts the
// board back as the wizard left it and releases it; the program ends
// afterwards. The services (profile under "KELM", toolkit, board access) are
// made by the program's main and handed in.

#include <functional>

#include "trimout/CTrimoutDlg.h"

namespace kelm {

class CTrimoutApp {
 public:
  // `prepareWindow` sees the wizard's window before it runs (the program's
  // keyboard shortcuts, which are no toolkit operation).
  explicit CTrimoutApp(TrimoutServices& services,
                       std::function<void(WindowId)> prepareWindow = {})
      : services_(services), prepareWindow_(std::move(prepareWindow)) {}
  // Runs the wizard; false, so that the program ends afterwards.
  bool InitInstance();

 private:
  TrimoutServices& services_;
  std::function<void(WindowId)> prepareWindow_;
};

}  // namespace kelm
