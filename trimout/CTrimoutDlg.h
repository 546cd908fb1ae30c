#pragma once
// The output calibration wizard: the settings page, the calibration points
// of the chosen DAC and range with the slider, the save page, the board it
// has open and the constants it prepares, saves and puts back. Everything it
// shows goes through the toolkit; everything it does to the board through
// the driver requests and the acquisition library.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/controls/CColorLabel.h"
#include "common/device/AcquisitionLibrary.h"
#include "common/device/BoardInfo.h"
#include "common/device/CCalMenu.h"
#include "common/device/CalibrationImage.h"
#include "common/device/RestoreMark.h"
#include "common/toolkit/DataExchange.h"
#include "common/toolkit/Toolkit.h"
#include "platform/BoardMarks.h"
#include "platform/Clock.h"
#include "platform/DriverTransport.h"
#include "platform/InstanceLock.h"
#include "platform/Profile.h"
#include "records/BoardRecords.h"
#include "trimout/CDacPages.h"
#include "trimout/DacRange.h"
#include "trimout/DacTestHost.h"
#include "trimout/DacConstants.h"

namespace kelm {

struct TrimoutServices {
  IToolkit& toolkit;
  IProfile& profile;
  IInstanceLock& instanceLock;  // "KELM_DAC_CALIBRATION"
  IAcquisitionLibrary& library;
  BoardMenuServices boardMenu;
  IClock& clock;  // the output test's hold
  // Records of as-found and as-left points, Verify... and Report...; none:
  // the wizard runs without them.
  records::RecordServices* records = nullptr;
  // Where the boards' restore-pending marks are kept, for the programs that
  // come after this one; null: within this process only.
  IBoardMarks* marks = nullptr;
  // Calibration > Automatic...: opens the automatic run over the wizard;
  // empty: the menu has no such item.
  std::function<void(CTrimoutDlg&)> automatic = nullptr;
};

// Why the wizard restarts (wParam of WM_BRD_CHANGED): 0 at start and on the
// debug switch, 1 to 5 from the board menu, 6 from the settings page when
// the operator chose another DAC or range.
inline constexpr int kRestartSettingsChanged = 6;

// The DAC code of a calibration point with zero offset: step 1 -10 V,
// 2 0 V, 3 +10 V (the last one 46 codes inside the bipolar end).
int PointBaseCode(int step, int unipolar);

class CTrimoutDlg final : public IWindowHandler, public CalibrationTarget, public IDacTestHost {
 public:
  // Ends the program with exit code 1 when another instance runs.
  explicit CTrimoutDlg(TrimoutServices& services);
  ~CTrimoutDlg() override;
  CTrimoutDlg(const CTrimoutDlg&) = delete;
  CTrimoutDlg& operator=(const CTrimoutDlg&) = delete;

  // Creates the window (OnInitDialog runs); the application then runs it
  // modally, a test drives it from there.
  WindowId Create();
  WindowId Window() const { return window_; }
  // What the application does once the dialog has ended: the constants put
  // back if a calibration was left, the driver closed, the library released.
  void ReleaseBoard();

  // Window handler.
  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnSysCommand(unsigned id) override;
  void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) override;
  void OnDestroy() override;

  // The wizard.
  int StartWizard(int reason);
  void ResetWizard();
  void ShowPage(CDacPage& page);
  void GoToSettings();
  void GoToPoint(int step);
  void GoToSave();
  void OnNext();
  void OnPrevious();
  void OnDebug();
  void ApplyOffset(int offset);
  void SetTitle(const std::string& text);
  void ReportLibraryError(int result, const char* function);
  void PushTexts();

  // The board's constants.
  void PrepareConstants();
  void SaveCalibration();
  int WriteDacTables();
  void RestoreConstants() override;

  // Records: the points read with the stored constants before the first
  // point of a calibration, the check after a save, Verify... and Report....
  enum class Check { AsFound, AfterSave, Alone };
  void RunCheck(Check check);
  // Whether the check runs now: Verify... always does; the as-found and the
  // as-left check of a calibration as the bench settings choose (asked, by
  // default), the as-found one once for each DAC and range until it is
  // saved. An automatic run reads the meter itself: its checks just run.
  bool WantsCheck(Check check);
  void SetPlayedByRun(bool played) { playedByRun_ = played; }
  void OnVerify();
  void OnReport();
  // Calibration > Automatic...: the services' hook.
  void OnAutomatic();
  // Whether a save runs the as-left check (and a first point the as-found).
  bool KeepsRecords() const { return records_ != nullptr; }
  records::BoardRecords* Records() { return records_.get(); }

  CCalMenu* Menu() { return menu.get(); }

  // What the Calibration menu works with.
  DeviceHandle DriverHandle() const override { return driverHandle; }
  const BoardInfo& BoardInformation() const override { return boardInfo; }
  void SetBackupDone(int done) override { backupDone = done; }
  int BackupDacNumber() const override;
  int RestoreDacNumber() const override { return dacNumber; }
  RestoreMark* Mark() override { return &mark_; }
  // Test > Dac...: the output test, modal over the wizard.
  void OpenOutputTest() override;
  // Calibration > Restore...: the board holds the file's constants now, not
  // what the last prepare read: a save refuses until a point prepares again.
  void ConstantsRestoring() override;

  // What the output test takes from the wizard.
  DacTestChoice SettingsChoice() override;
  DacOutputSetup OutputSetup() override;

  int debugMode = 0;
  int wizardStep = 0;
  CDacSettingsPage settingsPage;
  CDacAdjustPage adjustPage;
  CDacSavePage savePage;
  int unipolar = 0;
  int dacNumber = 0;
  CColorLabel offsetMvLabel;
  CColorLabel offsetBitsLabel;
  CColorLabel promptLabel;
  CColorLabel headingLabel;
  std::string heading;
  std::string prompt;
  std::string offsetBitsText;
  std::string offsetMvText;
  std::string debugText;
  std::unique_ptr<CCalMenu> menu;
  CDacPage* currentPage;
  int offsetMinus10 = 0;
  int offsetZero = 0;
  int offsetFullScale = 0;
  int restorePending = 0;
  int backupDone = 0;
  CalibrationImage image{};  // the table words only
  float voltsPerBit = kBipolarVoltsPerBit;
  int pointBaseCode = 0;
  std::int32_t outputDevice = -1;
  DeviceHandle driverHandle = INVALID_HANDLE_VALUE;
  BoardInfo boardInfo{};

  // The output test's state, which outlives each opening of the test.
  const DacTestState& OutputTestState() const { return dacTestState_; }

 private:
  // Step 4 of the start: the driver and the library for the selected
  // board; false once the wizard has been reset for a failure.
  bool OpenOutput(int reason);
  void FailedStart(const char* title, const char* failureHeading);
  void SendToCurrentPage(int command);
  DacCalibrationInputs ConstantsInputs() const;
  records::RecordRange CurrentRange() const;
  // The points the DAC's table is computed from: each code driven and the
  // slider's offset there.
  std::vector<records::AdjustmentPoint> Adjustment() const;
  // Puts back what a calibration left and leaves the board's mark, before
  // the driver is closed.
  void LeaveBoard();

  TrimoutServices& services_;
  IToolkit& toolkit_;
  // Set from the first prepared point until the stored constants are back
  // or replaced, and while a save writes.
  RestoreMark mark_;
  DacConstants constants_;
  std::unique_ptr<records::BoardRecords> records_;
  WindowId window_ = kNoWindow;
  DataExchange texts_;
  DacTestState dacTestState_;  // shared by every output test of the program
  bool playedByRun_ = false;
  // The (DAC, range) pairs whose as-found check has run or been declined
  // since the board was opened, a file restored or the range saved.
  std::set<std::pair<int, int>> asFoundAnswered_;
};

}  // namespace kelm
