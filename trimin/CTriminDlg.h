#pragma once
// The input calibration wizard: five pages (settings, negative, zero and
// positive point, results), the board it has open, the measurement and the
// live worker, the save and the exit path. Everything it shows goes through
// the toolkit; everything it does to the board through the driver requests
// and the acquisition library.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
#include "trimin/Acquisition.h"
#include "trimin/AdcConstants.h"
#include "records/BoardRecords.h"
#include "trimin/SimulatedSource.h"

namespace kelm {

class CTriminDlg;
class CInputVoltageDlg;
class CResultsDlg;

// Posted by the measurement's acquisition thread when its block is in.
inline constexpr unsigned WM_MEASUREMENT_DONE = WM_USER + 3;
// Posted when the as-found block, taken with the stored constants, is in.
inline constexpr unsigned WM_AS_FOUND_DONE = WM_USER + 210;

struct TriminServices {
  IToolkit& toolkit;
  IProfile& profile;
  IInstanceLock& instanceLock;
  IAcquisitionLibrary& library;
  IClock& clock;
  BoardMenuServices boardMenu;
  // Makes the menu object for the wizard; tests hand in one whose Backup
  // they script.
  std::function<std::unique_ptr<CCalMenu>(const BoardMenuServices&, CalibrationTarget&)> makeMenu;
  // Where the boards' restore-pending marks are kept, for the programs that
  // come after this one; null: within this process only.
  IBoardMarks* marks = nullptr;
  // Records of as-found and as-left points, Verify... and Report...; none:
  // the wizard runs without them.
  records::RecordServices* records = nullptr;
  // Calibration > Automatic...: opens the automatic run over the wizard;
  // empty: the menu has no such item.
  std::function<void(CTriminDlg&)> automatic = nullptr;
};

enum DeferredCommand : int {
  kDeferNone = 0,
  kDeferPrevious = 1,
  kDeferNext = 2,
  kDeferCalibrate = 3,
  kDeferOpenBoard = 4,
  kDeferGoToPage = 5,
  kDeferExit = 6,
  kDeferGoToPoint = 7,
  kDeferDebug = 8,
  kDeferVerify = 101,
  kDeferAutomatic = 102,
};

enum PointStatus : int { kNotRun = 0, kPassed = 1, kFailed = 2 };

class CTriminDlg final : public IWindowHandler, public CalibrationTarget {
 public:
  // Ends the program with exit code 1 when another instance runs.
  explicit CTriminDlg(TriminServices& services);
  ~CTriminDlg() override;
  CTriminDlg(const CTriminDlg&) = delete;
  CTriminDlg& operator=(const CTriminDlg&) = delete;

  // Creates the window (OnInitDialog runs); the application then runs it
  // modally, a test drives it from there.
  WindowId Create();
  WindowId Window() const { return window_; }

  // Window handler.
  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnSysCommand(unsigned id) override;
  void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) override;
  void OnDestroy() override;

  // Buttons and messages.
  void OnPrevious();
  void OnNext();
  void OnCalibrate();
  void OnSave();
  void OnDebug();
  void OnOK();
  void OnCancel();
  void OnBrdChanged();
  void OnWorkerEnded();
  void OnWorkerUpdate();

  // Operations the other parts of the program call.
  void GoToPage(int n);
  // The results grid's move: range and gain slot (0..3) first, then page n,
  // so that the page shows the prompt and target of the point chosen. A gain
  // the settings page would not offer is not chosen here either.
  void GoToPoint(int n, int unipolarRange, int gainButton);
  void ShowResultsDialog(bool show) override;
  void RefreshResults();
  void SetTitle(const std::string& text);
  void HideAll();
  void ResetStatuses();
  void UpdateGainGroup();
  void ShowSettingsPage();
  void ShowNegativePage();
  void ShowZeroPage();
  void ShowPositivePage();
  void ShowResultsPage();
  bool DeferIfBusy(DeferredCommand command);

  // Board opening and settings.
  void OpenBoard();
  void ApplyBoardDefaults();
  void SelectSingleEnded();
  void SelectDifferential();
  void SelectPseudoDifferential();
  void SelectBipolar();
  void SelectUnipolar();
  void SelectGain(int button);  // 0..3 for the buttons 1026..1029
  double NegativeTargetVolts();
  double PositiveTargetVolts();

  // Measurement.
  void MeasureStep();
  // 0 within the limit, -1 beyond; the offset goes to `offset`.
  int CheckOffset(const AcquisitionSetup& setup, int expected, int measured, int& offset) const;
  void BuildHistogram(const std::int16_t* samples, int offset, int base);
  float VoltsPerCode() const;

  // Records: the check alone (Calibration > Verify...), the check after a
  // save, and the report of the board's latest record.
  void OnVerify();
  void RunVerification(bool afterSave);
  // After a save: the as-left check, as the bench settings choose (asked,
  // by default). An automatic run reads it itself and is never asked.
  void RunAsLeftCheck();
  void SetPlayedByRun(bool played) { playedByRun_ = played; }
  void OnReport();
  // Calibration > Automatic...: the services' hook, once no block or live
  // worker runs.
  void OnAutomatic();

  // What an automatic run reads of the wizard: the gain code of each gain
  // button (the model's), whether the settings page would offer a range and
  // gain button now, and whether the wizard keeps records (then a save runs
  // the as-left check).
  int GainCode(int button) const { return gainCodes_[static_cast<std::size_t>(button & 3)]; }
  bool GainSelectable(int unipolarRange, int gainButton) const;
  bool KeepsRecords() const { return records_ != nullptr; }

  // Body of the live worker thread.
  void WorkerMain();

  CCalMenu* Menu() { return menu.get(); }

  // What the Calibration menu works with.
  DeviceHandle DriverHandle() const override { return driverHandle; }
  const BoardInfo& BoardInformation() const override { return boardInfo; }
  void SetBackupDone(int done) override { backupDone = done; }
  RestoreMark* Mark() override { return &mark_; }

  // Controls.
  CColorLabel m_message3, m_message2, m_message1;
  CColorLabel m_bottomLabel;
  CColorLabel m_topLabel;
  std::string m_topText;
  std::string m_histogramText, m_bottomText, m_message1Text, m_message2Text, m_message3Text;

  // Wizard state.
  int workerState = 0;  // 0 none, 1 running, 2 stop requested
  AcquisitionSetup acq{};
  DeviceHandle driverHandle = INVALID_HANDLE_VALUE;
  BoardInfo boardInfo{};
  // Whether the open board's information came back; without it the
  // constants' layout is unknown and the board is not calibrated.
  bool boardInfoRead = false;
  int pendingCommand = kDeferNone;
  std::mutex lock;  // between the UI thread and the worker
  int liveOffset = 0;
  int debugMode = 0;
  int backupDone = 0;
  CalibrationImage image{};
  int restorePending = 0;
  int sampleMask = 0x0FFF;
  std::uint16_t positiveCode = 0, negativeCode = 0;
  float voltsPerBitGain1 = 0.0f;
  std::int16_t expectedCode = 0;
  int bipolarCalibrated = 0, unipolarCalibrated = 0;
  std::unique_ptr<CCalMenu> menu;
  std::unique_ptr<CResultsDlg> resultsDlg;
  int page = 0;
  int errorNegative = 0, codeNegative = 0, errorZero = 0, codeZero = 0, errorPositive = 0,
      codePositive = 0;
  int statusNegative = kNotRun, statusZero = kNotRun, statusPositive = kNotRun;
  std::unique_ptr<CInputVoltageDlg> inputVoltageDlg;
  int targetPage = 0;
  int targetUnipolar = 0, targetGainButton = 0;

 private:
  void TransferTexts();
  void HideResultWidgets();
  void HideSettingsWidgets();
  void ShowSettingsWidgets();
  void ShowCalibrationLabels();
  void ShowCalibrationPage(int n, const std::string& prompt);
  void ShowPage(int n);
  void SetRadio(int first, int last, int checked);
  void SetRange(int unipolarRange);
  void StartWorker();
  void FinishMeasurement(int result);
  // The block of the step itself, after the as-found block if there is one.
  void MeasureBlock();
  void StartStepBlock(unsigned doneMessage);
  // The step's block is in: its thread joined, the step no longer busy.
  // The command that came in meanwhile, if any.
  int EndStepBlock();
  void FinishAsFound(int result);
  void AddRecordItems();
  records::RecordRange CurrentRange() const;
  // The points the constants of the range are computed from.
  std::vector<records::AdjustmentPoint> Adjustment() const;
  // A code as the range reads it: unsigned in the unipolar range.
  int CodeValue(int code) const;
  void RunDeferred(int command);
  void ConnectionState(const std::string& topText, const std::string& title);
  std::string NegativePrompt();
  std::string PositivePrompt();
  int CurrentGainIndex() const;
  AdcCalibrationInputs ConstantsInputs() const;
  bool RefuseUnreadBoard();
  void ShowBox(const std::string& text);
  // After the exit path's or a board change's restore (`restored`: it put
  // the stored constants back): the board is left.
  void LeaveBoardMark(bool restored);

  TriminServices& services_;
  IToolkit& toolkit_;
  // Set while restorePending is 1 and while a save or restore writes.
  RestoreMark mark_;
  AcquisitionDevice acquisition_;
  SimulatedCode simulatedCode_;
  SimulatedSource simulation_;
  AdcConstants constants_;
  WindowId window_ = kNoWindow;
  DataExchange texts_;
  std::array<int, 4> gainCodes_{1, 1, 1, 1};
  std::unique_ptr<WorkerThread> worker_;
  std::unique_ptr<WorkerThread> measurement_;
  std::unique_ptr<records::BoardRecords> records_;
  bool playedByRun_ = false;
  std::array<std::int16_t, kBlockSamples> stepSamples_{};
  std::array<std::int16_t, kBlockSamples> workerSamples_{};
  std::atomic<bool> updatePosted_{false};
  // A page is on screen, not one of the states without a board.
  bool pageShown_ = false;
};

}  // namespace kelm
