#pragma once
// The application object of Trimin: runs the wizard modally, and the program
// ends when it closes. The services (profile under "KELM", toolkit, board
// access) are made by the program's main and handed in.

#include <functional>

#include "trimin/CTriminDlg.h"

namespace kelm {

class CTriminApp {
 public:
  // `prepareWindow` sees the wizard's window before it runs (the program's
  // keyboard shortcuts, which are no toolkit operation).
  explicit CTriminApp(TriminServices& services,
                      std::function<void(WindowId)> prepareWindow = {})
      : services_(services), prepareWindow_(std::move(prepareWindow)) {}
  // Runs the wizard; false, so that the program ends afterwards.
  bool InitInstance();

 private:
  TriminServices& services_;
  std::function<void(WindowId)> prepareWindow_;
};

}  // namespace kelm
