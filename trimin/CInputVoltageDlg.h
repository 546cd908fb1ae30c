#pragma once
// The debug-mode control of the simulated input: a slider for the code the
// simulation produces and a field that shows it in hexadecimal. The window
// exists from the wizard's start to its end and is only shown or hidden.

#include "common/toolkit/Toolkit.h"
#include "trimin/SimulatedSource.h"

namespace kelm {

class CInputVoltageDlg final : public IWindowHandler {
 public:
  // Creates the window at once, shown only when debugMode is 1.
  CInputVoltageDlg(IToolkit& toolkit, WindowId mainDlg, int debugMode,
                   SimulatedCode& simulatedCode);
  ~CInputVoltageDlg() override;
  CInputVoltageDlg(const CInputVoltageDlg&) = delete;
  CInputVoltageDlg& operator=(const CInputVoltageDlg&) = delete;

  void SetRange(int maximum);
  void Show(bool show);
  WindowId Window() const { return window_; }

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  void OnHScroll(int controlId, int code, int position) override;

 private:
  void ShowValue();

  IToolkit& toolkit_;
  SimulatedCode& simulatedCode_;
  WindowId window_ = kNoWindow;
  int m_showAtStart;
};

}  // namespace kelm
