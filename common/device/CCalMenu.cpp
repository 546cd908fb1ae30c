#include "common/device/CCalMenu.h"

namespace kelm {

void CCalMenu::BuildMenu(WindowId owner) {
  CBrdMenu::BuildMenu(owner, false);
  IToolkit& tk = Toolkit();
  const MenuId bar = MenuBar();
  const MenuId calibration = tk.CreatePopupMenu();
  tk.AppendPopup(bar, calibration, "&Calibration");
  m_calMenuPos = m_menuCount++;
  // Grayed until a board opens.
  DisableCalibrationMenu();
}

void CCalMenu::EnableCalibrationMenu() {
  GrayBarPosition(m_calMenuPos, false);
  Toolkit().DrawMenuBar(m_pOwner);
}

void CCalMenu::DisableCalibrationMenu() {
  GrayBarPosition(m_calMenuPos, true);
  Toolkit().DrawMenuBar(m_pOwner);
}

// Backup files are not written yet: no backup is reported.
int CCalMenu::Backup() { return 0; }

}  // namespace kelm
