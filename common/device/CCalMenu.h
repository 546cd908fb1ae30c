#pragma once
// The menu object each wizard creates: the board menus plus the Calibration
// menu appended behind them, whose Backup and Restore copy the board's stored
// constants to and from .cal files.

#include <memory>
#include <optional>
#include <string>

#include "common/board/CBrdMenu.h"
#include "common/device/BackupBlocks.h"
#include "common/device/BoardInfo.h"
#include "common/device/RestoreMark.h"
#include "platform/DriverTransport.h"
#include "platform/Profile.h"

namespace kelm {

inline constexpr int ID_BACKUP_CAL = 34269;
inline constexpr int ID_RESTORE_CAL = 34270;
// One id, a command of each program: Trimin's Calibration Results toggle,
// Trimout's "&Dac..." in its Test menu.
inline constexpr int ID_CAL_RESULTS = 34271;
inline constexpr int ID_TEST_DAC = 34271;

// The program whose Calibration menu it is.
enum class CalProgram {
  // Backs up the input constants; the Calibration popup holds the results
  // toggle and is grayed until a board opens.
  Trimin,
  // Backs up one DAC's block; a Test popup follows the Calibration popup,
  // which stays enabled.
  Trimout,
};

// The wizard the Calibration menu works for: its open board, the flag
// that spares its save the backup question, and what is its own.
class CalibrationTarget {
 public:
  virtual DeviceHandle DriverHandle() const = 0;
  virtual const BoardInfo& BoardInformation() const = 0;
  virtual void SetBackupDone(int done) = 0;
  // Trimin: opens or closes the results window.
  virtual void ShowResultsDialog(bool show) { (void)show; }
  // The restore-pending mark of the open board, which a restore stages its
  // blocks in; null when the wizard keeps none.
  virtual RestoreMark* Mark() { return nullptr; }
  // Trimout: the DAC whose block a backup reads, and the one a restore writes.
  virtual int BackupDacNumber() const { return 0; }
  virtual int RestoreDacNumber() const { return 0; }
  // Trimout: opens the output test.
  virtual void OpenOutputTest() {}
  // Restore is about to write a file's constants to the board: whatever the
  // wizard read of the board before is out of date.
  virtual void ConstantsRestoring() {}

 protected:
  ~CalibrationTarget() = default;
};

// Where a program remembers its last file and how its dialogs are titled.
struct CalFileSetting {
  const char* value;
  const char* defaultPath;
  const char* backupTitle;
  const char* restoreTitle;
};
inline constexpr CalFileSetting kTriminCalFile{"CalArraySave", "73PciADCal.cal",
                                               "Select Cal File", "Select Cal File"};
inline constexpr CalFileSetting kTrimoutCalFile{"TrimoutArraySave", "73PciTrimout.cal",
                                                "Select Dac Cal File", "Select Cal File"};

class CCalMenu : public CBrdMenu {
 public:
  CCalMenu(const BoardMenuServices& services, CalibrationTarget& dialog,
           CalProgram program = CalProgram::Trimin);

  bool OnCmdMsg(int id) override;
  // Builds the board menus without panels, then the program's own: the
  // Calibration menu, and Trimout's Test menu behind it.
  virtual void BuildMenu(WindowId owner);
  // Trimin's Calibration popup.
  void EnableCalibrationMenu();
  void DisableCalibrationMenu();
  // Trimout's Test popup.
  void EnableTestMenu();
  void DisableTestMenu();

  // 1 when the whole backup was written; 0 when the board could not be read
  // or the file not written; 2 when the dialog was cancelled or the file
  // cannot be created. The save goes on only on 1.
  virtual int Backup();
  void Restore();
  void LoadBackupPath();
  void SaveBackupPath();

  // The Calibration Results item: flips m_resultsShown, its check mark and
  // the window.
  void OnResults();
  // The results window went by itself: the item loses its check mark.
  void ResultsClosed();

  int m_resultsShown = 0;
  std::string m_backupPath;
  CalibrationTarget* m_pDialog;
  int m_calMenuPos = -1;
  int m_testMenuPos = -1;

 private:
  // The chosen path, or nothing when the dialog was not confirmed.
  std::optional<std::string> ChooseFile(bool save, const std::string& initialName);
  // The Backup dialog's first name: in the backup folder, named for the
  // board, what it holds and the time; nothing, with the reason shown, when
  // the folder setting cannot be used.
  std::optional<std::string> NewBackupName();
  // The Restore dialog's: the remembered file, in the backup folder when it
  // names none of its own.
  std::string RestoreName();
  std::unique_ptr<BackupBlocks> Blocks(bool backup);
  void CheckResultsItem();
  void GrayAndDraw(int position, bool gray);
  void ShowBox(const char* text);

  IProfile& profile_;
  IDriverTransport& transport_;
  std::function<std::string(std::string& error)> backupFolder_;
  std::function<std::time_t()> wallTime_;
  CalProgram program_;
  const CalFileSetting& setting_;
};

}  // namespace kelm
