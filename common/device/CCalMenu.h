#pragma once
// The menu object each wizard creates: the board menus plus the Calibration
// menu appended behind them.

#include <string>

#include "common/board/CBrdMenu.h"

namespace kelm {

inline constexpr int ID_BACKUP_CAL = 34269;
inline constexpr int ID_RESTORE_CAL = 34270;

class CCalMenu : public CBrdMenu {
 public:
  explicit CCalMenu(const BoardMenuServices& services) : CBrdMenu(services) {}

  // Builds the board menus without panels, then the Calibration menu.
  virtual void BuildMenu(WindowId owner);
  void EnableCalibrationMenu();
  void DisableCalibrationMenu();
  // 1 when a backup of the board's constants was written.
  virtual int Backup();

  int m_resultsShown = 0;
  std::string m_backupPath;
  int m_calMenuPos = -1;
};

}  // namespace kelm
