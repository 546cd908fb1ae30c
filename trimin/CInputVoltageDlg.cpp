/*
 * Lets the operator choose, in debug mode, the code that the simulated input produces. Moving the
 * slider stores its position in the shared SimulatedCode, and the hexadecimal field is then
 * refreshed from that object, not from the slider.
 */
#include "trimin/CInputVoltageDlg.h"

#include "common/toolkit/Format.h"
#include "trimin/TriminTemplates.h"

namespace kelm {

CInputVoltageDlg::CInputVoltageDlg(IToolkit& toolkit, WindowId mainDlg, int debugMode,
                                   SimulatedCode& simulatedCode)
    : toolkit_(toolkit), simulatedCode_(simulatedCode), m_showAtStart(debugMode) {
  // The window must exist first: the calls below use window_, which OnInitDialog stores.
  toolkit_.CreateDialogWindow(InputVoltageTemplate(), *this, mainDlg);
  // Codes of 12 bits to begin with; SetRange widens the slider when the wizard asks for it.
  toolkit_.SetRange(window_, IDC_SLIDER, 0, 4095, false);
  toolkit_.SetPosition(window_, IDC_SLIDER, simulatedCode_.Get(), true);
  ShowValue();
  toolkit_.ShowWindow(window_, m_showAtStart == 1);
  toolkit_.MoveWindow(window_, 0, 0);
}

CInputVoltageDlg::~CInputVoltageDlg() {
  if (window_ != kNoWindow) toolkit_.DestroyWindow(window_);
}

bool CInputVoltageDlg::OnInitDialog(WindowId self) {
  window_ = self;
  toolkit_.MoveWindow(window_, 0, 0);
  return true;
}

// The OK and Cancel buttons are hidden: Escape or the close box must not
// take the window away, only the debug switch of the main dialog does.
bool CInputVoltageDlg::OnCommand(int id) { return id == IDOK || id == IDCANCEL; }

void CInputVoltageDlg::SetRange(int maximum) {
  toolkit_.SetRange(window_, IDC_SLIDER, 0, maximum, true);
}

void CInputVoltageDlg::Show(bool show) { toolkit_.ShowWindow(window_, show); }

void CInputVoltageDlg::OnHScroll(int controlId, int code, int) {
  if (controlId != IDC_SLIDER) return;
  // Tracking the thumb updates the code during a drag, and the end of scrolling picks up the final
  // position.
  if (code == SB_LINELEFT || code == SB_LINERIGHT || code == SB_THUMBTRACK ||
      code == SB_ENDSCROLL) {
    simulatedCode_.Set(toolkit_.GetPosition(window_, IDC_SLIDER));
    ShowValue();
  }
}

void CInputVoltageDlg::ShowValue() {
  // Padded to four digits, so 4095 shows as 0FFF.
  toolkit_.SetControlText(window_, IDC_VALUE_EDIT, Format("%4.4X", simulatedCode_.Get()));
}

}  // namespace kelm
