#pragma once
// The application object of Trimin: runs the wizard modally, and the program
// ends when it closes. The services (profile under "KELM", toolkit, board
// access) are made by the program's main and handed in.

#include "trimin/CTriminDlg.h"

namespace kelm {

class CTriminApp {
 public:
  explicit CTriminApp(TriminServices& services) : services_(services) {}
  // Runs the wizard; false, so that the program ends afterwards.
  bool InitInstance();

 private:
  TriminServices& services_;
};

}  // namespace kelm
