/*
 * Runs a calibration wizard in one window whose pages are the input settings (0), the negative,
 * zero and positive points (1 to 3) and the results with Save (4). Commands and posted messages
 * drive the pages, while a worker thread measures block after block and refreshes the live
 * voltage. The two meet in workerState, which is read and set under the lock: a command that must
 * not run beside the worker is stored, the worker is asked to stop, and the command is replayed
 * when its last message arrives. restorePending and the mark carry the need to put stored
 * constants back from the measurement to a save, a switch to simulation or the exit.
 */
#include "trimin/CTriminDlg.h"

#include <cstdio>
#include <cstdlib>

#include "common/device/DriverRequests.h"
#include "common/frame/WindowPosition.h"
#include "common/frame/WizardFrame.h"
#include "common/toolkit/Format.h"
#include "trimin/CInputVoltageDlg.h"
#include "trimin/CResultsDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

// Digits of the prompts by gain; nullptr for a gain the boards do not have.
const char* PromptDecimals(int gain) {
  // Higher gains mean smaller voltages, so the prompts need more digits. The null result doubles
  // as the validity test of the gain: the three point pages then show "Invalid Gain Setting"
  // instead of a voltage.
  switch (gain) {
    case 1: case 2: case 4: return "4";
    case 8: case 10: return "5";
    case 100: case 1000: return "6";
    default: return nullptr;
  }
}

}  // namespace

// Only wires the services together. The window and the labels' controls do not exist before
// Create, and the menu, the board and the simulation slider follow in OnInitDialog.
CTriminDlg::CTriminDlg(TriminServices& services)
    : m_message3(services.toolkit),
      m_message2(services.toolkit),
      m_message1(services.toolkit),
      m_bottomLabel(services.toolkit),
      m_topLabel(services.toolkit),
      services_(services),
      toolkit_(services.toolkit),
      mark_(services.marks, services.boardMenu.transport, services.toolkit),
      acquisition_(services.library, services.toolkit, services.clock),
      simulation_(simulatedCode_, services.clock),
      constants_(services.boardMenu.transport, services.toolkit) {
  TakeInstanceLock(services_.instanceLock, toolkit_, "trimin", "Calibration Program Already Running");
  // A save stages its blocks in this mark, the same one that the save, debug and exit paths clear
  // or close.
  constants_.SetMark(&mark_);
  // Without the records service records_ stays null, so it has to be tested before use, as the
  // command, menu and save code does.
  if (services_.records)
    records_ = std::make_unique<records::BoardRecords>(*services_.records, toolkit_, "Trimin");
  // Once a member is bound, code assigns the string and calls TransferTexts, which moves all six
  // fields together; an assignment alone does not reach the screen.
  texts_.Bind(IDC_TOP_LABEL, m_topText);
  texts_.Bind(IDC_HISTOGRAM, m_histogramText);
  texts_.Bind(IDC_BOTTOM_LABEL, m_bottomText);
  texts_.Bind(IDC_MESSAGE1, m_message1Text);
  texts_.Bind(IDC_MESSAGE2, m_message2Text);
  texts_.Bind(IDC_MESSAGE3, m_message3Text);
}

CTriminDlg::~CTriminDlg() {
  // A worker never outlives the dialog: ask it to stop and wait for it.
  {
    std::lock_guard guard(lock);
    if (workerState != 0) workerState = 2;
  }
  // This joins the thread, so it has to happen after the lock is released: the worker needs the
  // lock to see the stop request and leave its loop. The thread works through this object's
  // members, which must therefore outlast it.
  worker_.reset();
  measurement_.reset();
}

// The returned id is the one OnInitDialog stored, so that call has to arrive while the window is
// being created.
WindowId CTriminDlg::Create() {
  toolkit_.CreateDialogWindow(TriminDialogTemplate(), *this, kNoWindow);
  return window_;
}

// ------------------------------------------------------------ routing

bool CTriminDlg::OnInitDialog(WindowId self) {
  // Has to come first: the menu setup, OpenBoard, HideAll and the text transfers below all address
  // the window through this member.
  window_ = self;
  m_message3.Attach(self, IDC_MESSAGE3);
  m_message2.Attach(self, IDC_MESSAGE2);
  m_message1.Attach(self, IDC_MESSAGE1);
  m_bottomLabel.Attach(self, IDC_BOTTOM_LABEL);
  m_topLabel.Attach(self, IDC_TOP_LABEL);

  AddAboutItemAndIcon(toolkit_, self, "&About Trimin...", IDR_MAINFRAME);
  MoveToRememberedPosition(toolkit_, services_.profile, self, IDD_TRIMIN_DIALOG);
  debugMode = 0;
  workerState = 0;

  // Works on a copy, so the summary note is added for this menu only. The function captures this
  // dialog, which must therefore outlive the menu.
  BoardMenuServices boardMenu = services_.boardMenu;
  if (records_)
    boardMenu.summaryNote = [this](int board) { return records_->SummaryNote(board); };
  // A makeMenu service, if given, supplies the menu object in place of the standard CCalMenu.
  menu = services_.makeMenu ? services_.makeMenu(boardMenu, *this)
                            : std::make_unique<CCalMenu>(boardMenu, *this);
  menu->BuildMenu(self);
  AddRecordItems();

  m_topLabel.EnlargeFont(3).SetBold(true);
  m_bottomLabel.EnlargeFont(3).SetBold(true);

  // Needs the finished menu, since the configuration file name comes from it. Without a name the
  // controls stay hidden until WM_BRD_CHANGED leads to OpenBoard.
  if (!menu->m_conFile.empty()) {
    OpenBoard();
  } else {
    HideAll();
    m_topText = "Select a .con file using the File menu above";
    SetTitle("No Con File Selected");
    TransferTexts();
  }
  inputVoltageDlg = std::make_unique<CInputVoltageDlg>(toolkit_, window_, debugMode, simulatedCode_);
  return true;
}

bool CTriminDlg::OnCommand(int id) {
  // The menu object sees every command first; its answer does not stop the
  // dialog's own handling.
  if (menu) menu->OnCmdMsg(id);
  switch (id) {
    case IDC_PREVIOUS: OnPrevious(); return true;
    case IDC_NEXT: OnNext(); return true;
    case IDC_CALIBRATE: OnCalibrate(); return true;
    case IDC_DIFFERENTIAL: SelectDifferential(); return true;
    case IDC_SINGLE_ENDED: SelectSingleEnded(); return true;
    case IDC_PSEUDO_DIFFERENTIAL: SelectPseudoDifferential(); return true;
    case IDC_BIPOLAR: SelectBipolar(); return true;
    case IDC_UNIPOLAR: SelectUnipolar(); return true;
    // SelectGain takes the button's slot, 0 to 3, not a gain. It is the same numbering a click in
    // the results grid delivers as column % 4; slot 1 is gain 2 on one model and gain 10 on
    // another.
    case IDC_GAIN1: SelectGain(0); return true;
    case IDC_GAIN2: SelectGain(1); return true;
    case IDC_GAIN3: SelectGain(2); return true;
    case IDC_GAIN4: SelectGain(3); return true;
    case IDC_DEBUG: OnDebug(); return true;
    case ID_CAL_VERIFY: OnVerify(); return true;
    case ID_CAL_REPORT: OnReport(); return true;
    case ID_CAL_AUTOMATIC: OnAutomatic(); return true;
    case ID_CAL_DETAILS:
      if (records_) records_->EditDetails(window_);
      return true;
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    default: return false;
  }
}

std::intptr_t CTriminDlg::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) {
  // After the exit path nothing is left to act on.
  if (!menu) return 0;
  switch (msg) {
    case WM_BRD_CHANGED: OnBrdChanged(); break;
    case WM_WORKER_ENDED: OnWorkerEnded(); break;
    case WM_WORKER_UPDATE: OnWorkerUpdate(); break;
    // The two finish messages carry their result in wParam and are narrowed back to int here; the
    // arguments of the other messages are ignored.
    case WM_MEASUREMENT_DONE: FinishMeasurement(static_cast<int>(wParam)); break;
    case WM_AS_FOUND_DONE: FinishAsFound(static_cast<int>(wParam)); break;
    default: break;
  }
  return 0;
}

void CTriminDlg::OnSysCommand(unsigned id) {
  // Windows uses the low four bits of a system command id itself, so they are masked off before
  // the comparison. IDM_ABOUTBOX must have those bits clear, or it would never match.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) ShowAboutBox(toolkit_, TriminAboutTemplate(), window_);
}

void CTriminDlg::OnInitMenuPopup(MenuId popup, int position, bool systemMenu) {
  if (menu) menu->OnBoardMenuPopup(popup, position, systemMenu);
}

void CTriminDlg::OnDestroy() {
  RememberPosition(toolkit_, services_.profile, window_, IDD_TRIMIN_DIALOG);
}

void CTriminDlg::TransferTexts() {
  // The worker assigns m_message1Text under the same lock, so the transfer cannot read a string
  // that is half written.
  std::lock_guard guard(lock);
  texts_.Update(toolkit_, window_, false);
}

void CTriminDlg::ShowBox(const std::string& text) {
  toolkit_.MessageBox(window_, text, BoxButtons::Ok, BoxIcon::Exclamation);
}

// ------------------------------------------------------- worker protocol

bool CTriminDlg::DeferIfBusy(DeferredCommand command) {
  // False means that no worker is running and the caller may go on. True means that the command is
  // stored and the caller must return at once, having changed nothing the worker reads. Only the
  // latest command survives: Next followed by Previous, both while the worker is stopping, runs
  // Previous alone.
  std::lock_guard guard(lock);
  if (workerState == 0) return false;
  workerState = 2;
  // An Exit already waiting is not given up for a later command.
  if (pendingCommand != kDeferExit) pendingCommand = command;
  return true;
}

void CTriminDlg::OnWorkerEnded() {
  worker_.reset();  // it has posted its last message and is ending: join it
  // The command is taken out under the lock but run after its release, because the handlers take
  // the lock again in DeferIfBusy. Clearing it in the same step keeps it from running a second
  // time.
  int command;
  {
    std::lock_guard guard(lock);
    command = pendingCommand;
    // A worker that ended on its own after a failed block runs nothing.
    pendingCommand = kDeferNone;
  }
  RunDeferred(command);
}

void CTriminDlg::RunDeferred(int command) {
  // Most entries replay the whole handler, whose own busy test now passes. A deferred Calibrate
  // goes straight to MeasureStep, and the two jumps read the targets that GoToPage and GoToPoint
  // stored before deferring.
  switch (command) {
    case kDeferPrevious: OnPrevious(); break;
    case kDeferNext: OnNext(); break;
    case kDeferCalibrate: MeasureStep(); break;
    case kDeferOpenBoard: OpenBoard(); break;
    case kDeferGoToPage: GoToPage(targetPage); break;
    case kDeferGoToPoint: GoToPoint(targetPage, targetUnipolar, targetGainButton); break;
    case kDeferExit: OnOK(); break;
    case kDeferDebug: OnDebug(); break;
    case kDeferVerify: OnVerify(); break;
    case kDeferAutomatic: OnAutomatic(); break;
    default: break;
  }
}

void CTriminDlg::OnWorkerUpdate() {
  // Cleared before the transfer: a value the worker stores from here on posts a new message.
  // Cleared afterwards, a value arriving in between would post nothing and stay off the screen
  // until the next block.
  updatePosted_ = false;
  TransferTexts();
}

void CTriminDlg::StartWorker() {
  // Marked running before the thread exists, so that a command arriving
  // before the thread first takes the lock is deferred, and a stop asked for
  // then is not overwritten by the starting thread.
  {
    std::lock_guard guard(lock);
    workerState = 1;
  }
  worker_ = toolkit_.StartWorker([this] { WorkerMain(); });
}

void CTriminDlg::WorkerMain() {
  {
    std::lock_guard guard(lock);
    // The copy of acq made for each block takes this pointer along, so the samples land in the
    // worker's own buffer.
    acq.samples = workerSamples_.data();
    acq.sampleCount = static_cast<std::uint32_t>(workerSamples_.size());
  }
  std::unique_lock guard(lock);
  while (workerState != 2) {
    // Block and mode are fixed under the lock and the measurement then runs without it. The
    // window's thread can thus ask for a stop or transfer texts while a block is in progress.
    AcquisitionSetup setup = acq;
    const int mode = debugMode;
    guard.unlock();
    const int result =
        mode == 1 ? simulation_.SimulateBlock(setup) : acquisition_.AcquireBlock(setup, window_);
    guard.lock();
    // Leaves the loop with the lock held, just as the loop condition does; the change of
    // workerState below relies on that in both cases.
    if (result == -1) break;
    const int mean = AverageBlock(std::span<std::int16_t, kBlockSamples>(setup.samples, kBlockSamples),
                                   setup.unipolar, setup.boardModel);
    // The low 16 bits of the mean are read according to the range: 0xFFFF counts as 65535 in
    // unipolar and as -1 in bipolar. liveOffset is added afterwards in int, so the corrected code
    // may pass the 16-bit limits without wrapping.
    const int shown = (acq.unipolar ? static_cast<int>(static_cast<std::uint16_t>(mean))
                                    : static_cast<int>(static_cast<std::int16_t>(mean))) +
                      liveOffset;
    m_message1Text = Format("%4.6f", static_cast<double>(VoltsPerCode() * static_cast<float>(shown)));
    guard.unlock();
    // One update in flight is enough: the display shows the latest value.
    if (!updatePosted_.exchange(true)) toolkit_.PostMessage(window_, WM_WORKER_UPDATE, 0, 0);
    // Sleeps without the lock. A stop request is noticed only at the next loop test, so it can
    // take the rest of a block plus this pause.
    services_.clock.SleepFor(std::chrono::milliseconds(100));
    guard.lock();
  }
  // Has to be 0 before the message is posted: the replayed command asks DeferIfBusy again and
  // would otherwise be deferred once more, with no worker left to end.
  workerState = 0;
  guard.unlock();
  toolkit_.PostMessage(window_, WM_WORKER_ENDED, 0, 0);
}

// ------------------------------------------------------------- pages

void CTriminDlg::SetTitle(const std::string& text) {
  toolkit_.SetWindowText(window_, "Zov73ER Calibration:  " + text);
}

void CTriminDlg::RefreshResults() {
  // The grid highlights the row of the current page, so the page functions set page before they
  // call this. It does nothing while the results window is closed.
  if (resultsDlg) resultsDlg->UpdateImages();
}

void CTriminDlg::ShowResultsDialog(bool show) {
  if (show) {
    // An open window is reused. Closing destroys it, so the next opening builds a new one and lays
    // out its grid for the model of that moment.
    if (!resultsDlg)
      resultsDlg = std::make_unique<CResultsDlg>(toolkit_, services_.profile, *this);
    toolkit_.ShowWindow(resultsDlg->Window(), true);
    return;
  }
  if (!resultsDlg) return;
  resultsDlg.reset();
  // OnOK closes the results window while the menu still exists, so the menu is told on that path
  // too.
  if (menu) menu->ResultsClosed();
}

void CTriminDlg::HideResultWidgets() {
  for (int id : {IDC_GAIN_LABEL, IDC_TITLE1, IDC_TITLE2, IDC_TITLE3, IDC_MESSAGE1, IDC_MESSAGE2,
                 IDC_MESSAGE3, IDC_HISTOGRAM})
    toolkit_.ShowControl(window_, id, false);
}

void CTriminDlg::HideSettingsWidgets() {
  for (int id : {IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_SINGLE_ENDED, IDC_PSEUDO_DIFFERENTIAL,
                 IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_UNIPOLAR, IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2,
                 IDC_GAIN3, IDC_GAIN4})
    toolkit_.ShowControl(window_, id, false);
}

void CTriminDlg::HideAll() {
  // Tells OnDebug that there is no page to draw again when simulation is switched off.
  pageShown_ = false;
  HideResultWidgets();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, false);
  toolkit_.EnableControl(window_, IDC_NEXT, false);
  HideSettingsWidgets();
  toolkit_.ShowControl(window_, IDC_CALIBRATE, false);
}

void CTriminDlg::ShowSettingsPage() {
  // No grid row belongs to page 0, so the refresh below removes the highlight.
  page = 0;
  pageShown_ = true;
  RefreshResults();
  UpdateGainGroup();
  toolkit_.ShowControl(window_, IDC_CALIBRATE, false);
  HideResultWidgets();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, false);
  toolkit_.EnableControl(window_, IDC_NEXT, true);
  for (int id : {IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_SINGLE_ENDED, IDC_PSEUDO_DIFFERENTIAL,
                 IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_UNIPOLAR})
    toolkit_.ShowControl(window_, id, true);
  // Level 16 hides the gain group and level 17 shows it. Both cases are set explicitly, because an
  // earlier board may have left the controls in the other state.
  const bool gains = boardInfo.boardLevel > 16;
  for (int id : {IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
    toolkit_.ShowControl(window_, id, gains);
  m_topLabel.SetColor(kBlack);
  m_bottomLabel.SetColor(kBlack);
  m_topText = "Select Input Settings";
  m_bottomText = "\n\nClick Next to start calibration process";
  TransferTexts();
}

void CTriminDlg::ShowCalibrationLabels() {
  toolkit_.ShowControl(window_, IDC_GAIN_LABEL, true);
  toolkit_.SetControlText(window_, IDC_GAIN_LABEL, Format("Gain = %d", acq.gain));
  toolkit_.SetControlText(window_, IDC_TITLE1, "Corrected Voltage :");
  toolkit_.SetControlText(window_, IDC_TITLE2, "Correction Offset :");
  toolkit_.SetRightAlign(window_, IDC_TITLE3, false);
  // On a high-resolution board the heading appears up to gain 10 and is blank at 100; on other
  // boards it still appears at 100 and is blank at 1000.
  const bool histogram = !(menu->IsHighResolution() ? acq.gain > 10 : acq.gain == 1000);
  toolkit_.SetControlText(window_, IDC_TITLE3, histogram ? "Histogram :" : " ");
  for (int id : {IDC_TITLE1, IDC_TITLE2, IDC_TITLE3}) toolkit_.ShowControl(window_, id, true);
  // Undoes the greying that the results page applies in the unipolar range; without it, Previous
  // from there would show the corrected voltage disabled.
  for (int id : {IDC_GAIN_LABEL, IDC_TITLE1, IDC_MESSAGE1}) toolkit_.EnableControl(window_, id, true);
  m_bottomLabel.SetColor(kBlack);
  m_message1.SetColor(kBlack);
  m_message2.SetColor(kBlack);
  m_message3.SetColor(kBlack);
  m_message1Text.clear();
  m_message2Text.clear();
  m_message3Text.clear();
  m_histogramText.clear();
  toolkit_.ShowControl(window_, IDC_HISTOGRAM, true);
}

void CTriminDlg::ShowCalibrationPage(int n, const std::string& prompt) {
  page = n;
  pageShown_ = true;
  RefreshResults();
  HideSettingsWidgets();
  toolkit_.ShowControl(window_, IDC_CALIBRATE, true);
  // The results page shares this button, renames it Save and may disable it, so both state and
  // caption are set again here.
  toolkit_.EnableControl(window_, IDC_CALIBRATE, true);
  toolkit_.SetControlText(window_, IDC_CALIBRATE, "Calibrate");
  ShowCalibrationLabels();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, true);
  toolkit_.EnableControl(window_, IDC_NEXT, true);
  m_topText = prompt;
  m_bottomText.clear();
  TransferTexts();
}

void CTriminDlg::ShowNegativePage() { ShowCalibrationPage(1, NegativePrompt()); }

void CTriminDlg::ShowZeroPage() {
  std::string prompt;
  if (PromptDecimals(acq.gain) == nullptr) {
    prompt = "Invalid Gain Setting";
  } else {
    // The zero point is code 0 in either range. With an unsupported gain the value stays as it
    // was.
    expectedCode = 0;
    // Gain 8 and above, or any gain on a high-resolution board, asks for millivolts; gain 4 on
    // another board asks for volts. The target is zero both ways, so only the wording differs.
    const bool millivolts = acq.gain >= 8 || menu->IsHighResolution();
    prompt = millivolts ? "Apply 000.000 Milivolts to Channel 0,\nthen click Calibrate"
                        : "Apply 0.0000 volts to Channel 0,\nthen click Calibrate";
  }
  ShowCalibrationPage(2, prompt);
}

void CTriminDlg::ShowPositivePage() { ShowCalibrationPage(3, PositivePrompt()); }

std::string CTriminDlg::NegativePrompt() {
  const char* decimals = PromptDecimals(acq.gain);
  if (decimals == nullptr) return "Invalid Gain Setting";
  // The format is assembled at run time because the digits depend on the gain: gain 8 gives %8.5f,
  // which prints -1.25 as -1.25000.
  const std::string format = std::string("Apply %8.") + decimals + "f volts to Channel 0,\nthen click Calibrate";
  return Format(format.c_str(), NegativeTargetVolts());
}

std::string CTriminDlg::PositivePrompt() {
  const char* decimals = PromptDecimals(acq.gain);
  if (decimals == nullptr) return "Invalid Gain Setting";
  // Unlike the negative prompt, this one forces a sign: at gain 1, 5 volts is printed as +5.0000.
  const std::string format = std::string("Apply %+8.") + decimals + "f volts to Channel 0,\nthen click Calibrate";
  return Format(format.c_str(), PositiveTargetVolts());
}

void CTriminDlg::ShowResultsPage() {
  page = 4;
  pageShown_ = true;
  // No row of the grid belongs to this page: none stays highlighted.
  RefreshResults();
  HideSettingsWidgets();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, true);
  toolkit_.EnableControl(window_, IDC_NEXT, false);
  toolkit_.SetControlText(window_, IDC_TITLE1, "Negative:");
  toolkit_.SetControlText(window_, IDC_TITLE2, "Zero:");
  toolkit_.SetRightAlign(window_, IDC_TITLE3, true);
  toolkit_.SetControlText(window_, IDC_TITLE3, "Positive:");
  // The unipolar range has no negative point, so its status is not rendered below and cannot hold
  // back Save: zero and positive passed are enough.
  if (acq.unipolar) {
    toolkit_.EnableControl(window_, IDC_TITLE1, false);
    toolkit_.EnableControl(window_, IDC_MESSAGE1, false);
    m_message1Text = "N/A";
  }
  for (int id : {IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3}) toolkit_.ShowControl(window_, id, true);
  toolkit_.SetControlText(window_, IDC_CALIBRATE, "Save");

  bool incomplete = false;
  // Besides filling one field, this sets incomplete for a point that has not run or has failed,
  // which decides below whether Save is enabled.
  auto render = [&](int status, CColorLabel& label, std::string& text) {
    switch (status) {
      case kNotRun: text = "NOT RUN"; label.SetColor(kDarkRed); incomplete = true; break;
      case kPassed: text = "PASSED"; label.SetColor(kGreen); break;
      case kFailed: text = "FAILED"; label.SetColor(kDarkRed); incomplete = true; break;
      default: break;
    }
  };
  if (!acq.unipolar) render(statusNegative, m_message1, m_message1Text);
  render(statusZero, m_message2, m_message2Text);
  render(statusPositive, m_message3, m_message3Text);

  if (incomplete) {
    toolkit_.EnableControl(window_, IDC_CALIBRATE, false);
    m_bottomLabel.SetColor(kBlack);
    m_topText = "Calibration not complete";
    m_bottomText = "\nClick Previous to run calibrations";
  } else {
    m_bottomLabel.SetColor(kRed);
    toolkit_.EnableControl(window_, IDC_CALIBRATE, true);
    m_topText = "Click Save to save calibration results";
    m_bottomText =
        "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!";
  }
  toolkit_.ShowControl(window_, IDC_HISTOGRAM, false);
  TransferTexts();
}

void CTriminDlg::ShowPage(int n) {
  switch (n) {
    case 0: ShowSettingsPage(); break;
    case 1: ShowNegativePage(); break;
    case 2: ShowZeroPage(); break;
    case 3: ShowPositivePage(); break;
    case 4: ShowResultsPage(); break;
    default: break;
  }
}

void CTriminDlg::GoToPage(int n) {
  // Stored before the busy test, because a deferred jump finds its page only here.
  targetPage = n;
  if (DeferIfBusy(kDeferGoToPage)) return;
  ShowPage(n);
}

void CTriminDlg::GoToPoint(int n, int unipolarRange, int gainButton) {
  // A refused combination returns before the targets are overwritten, so a jump that is already
  // waiting keeps its own.
  if (!GainSelectable(unipolarRange, gainButton)) return;
  targetPage = n;
  targetUnipolar = unipolarRange;
  targetGainButton = gainButton;
  // Deferred as a whole: the range and gain must not change under a
  // measurement or the live worker, which read them.
  if (DeferIfBusy(kDeferGoToPoint)) return;
  // For example, a click on grid row 1, column 6 arrives as page 2, range 1 and button 2: the zero
  // point of the third unipolar gain.
  unipolarRange ? SelectUnipolar() : SelectBipolar();
  SelectGain(gainButton);
  ShowPage(n);
}

void CTriminDlg::OnPrevious() {
  // The page must not change while the worker runs, or its next voltage would appear in the field
  // the new page has just cleared.
  if (DeferIfBusy(kDeferPrevious)) return;
  switch (page) {
    case 1: ShowSettingsPage(); break;
    // Skips the negative point, which the unipolar range does not have; OnNext makes the same jump
    // from page 0.
    case 2: acq.unipolar ? ShowSettingsPage() : ShowNegativePage(); break;
    case 3: ShowZeroPage(); break;
    case 4: ShowPositivePage(); break;
    default: break;
  }
}

void CTriminDlg::OnNext() {
  if (DeferIfBusy(kDeferNext)) return;
  switch (page) {
    case 0: acq.unipolar ? ShowZeroPage() : ShowNegativePage(); break;
    case 1: ShowZeroPage(); break;
    case 2: ShowPositivePage(); break;
    case 3: ShowResultsPage(); break;
    default: break;
  }
}

void CTriminDlg::OnCalibrate() {
  if (page >= 1 && page <= 3)
    MeasureStep();
  else if (page == 4)
    OnSave();
}

// --------------------------------------------------------- save, debug, exit

void CTriminDlg::OnSave() {
  // Tested before the backup question, so a refused save asks the operator nothing.
  if (RefuseUnreadBoard()) return;
  // The record names the backup made for this save (or earlier in this
  // board's session, when that one spares the question).
  bool backedUp = backupDone == 1;
  if (!BackupBeforeSave(toolkit_, window_, backupDone,
                        records::NotingBackup([this] { return menu->Backup(); }, backedUp)))
    return;
  // In debug mode the board is not written and the save counts as successful. Otherwise a
  // SaveResult such as 3 is shown as the error number, and the early return leaves restorePending
  // and the mark as they are, so the exit path can still put the stored constants back.
  const int result = debugMode == 1 ? 0 : constants_.SaveConstants(ConstantsInputs(), image);
  if (result != 0) {
    ShowBox(Format("Unable to save constants\nError = %d", result));
    return;
  }
  restorePending = 0;
  mark_.Clear();
  m_bottomLabel.SetColor(kBlack);
  m_bottomText = "\nCalibration constants saved";
  TransferTexts();
  (acq.unipolar ? unipolarCalibrated : bipolarCalibrated) = 1;
  ShowSettingsPage();
  // A simulated save leaves no record and starts no as-left check.
  if (records_ && debugMode != 1) {
    records_->Saved(CurrentRange(), Adjustment(), backedUp ? menu->m_backupPath : std::string(),
                    window_);
    RunAsLeftCheck();
  }
}

void CTriminDlg::OnDebug() {
  if (!inputVoltageDlg) return;
  // The switch changes what a block reads and may put constants back into
  // RAM: never under a block being measured or the live worker's.
  if (DeferIfBusy(kDeferDebug)) return;
  // This is the mode being switched to, not the present one: the first press gives true, the next
  // false.
  const bool simulate = debugMode != 1;
  // Switching to simulation abandons a calibration begun on the board: its
  // stored constants go back now, since nothing in debug mode may touch the
  // board later and the exit path would leave the working correction neutral.
  // One that did not fully go back stays pending, so that leaving debug
  // mode and exiting tries again.
  if (simulate && restorePending == 1 && constants_.RestoreConstants(ConstantsInputs(), image)) {
    restorePending = 0;
    mark_.Clear();
  }
  // The slider covers the board's whole code range, 0 to 65535 or 0 to 4095.
  if (simulate) inputVoltageDlg->SetRange(menu->IsHighResolution() ? 0xFFFF : 0x0FFF);
  inputVoltageDlg->Show(simulate);
  // Changed only after the restore above. RestoreConstants acts only while debugMode is 0 and
  // reports true when it has nothing to do, so setting this earlier would clear restorePending
  // without a restore.
  debugMode = simulate ? 1 : 0;
  if (simulate) return;
  // Points simulated in debug mode were never measured on the board, and the
  // image was never read from it: none of them may be saved. The page shows
  // again without them (the results page with Save disabled).
  ResetStatuses();
  RefreshResults();
  if (pageShown_) ShowPage(page);
}

// Cancelling takes the full exit path, so an abandoned calibration is handled the same way as with
// OK.
void CTriminDlg::OnCancel() { OnOK(); }

void CTriminDlg::OnOK() {
  if (DeferIfBusy(kDeferExit)) return;
  inputVoltageDlg.reset();
  ShowResultsDialog(false);
  // Has to precede closing the device and releasing the menu: the restore needs a valid handle,
  // and its inputs take the board model from the menu.
  LeaveBoardMark(constants_.RestoreConstants(ConstantsInputs(), image));
  acquisition_.StopAndReleaseDevice();
  acquisition_.ReleaseEnvironment();
  CloseBoardDevice(services_.boardMenu.transport, driverHandle, services_.boardMenu.console);
  driverHandle = INVALID_HANDLE_VALUE;
  // From here on OnMessage ignores messages that are still queued, and OnInitMenuPopup does
  // nothing.
  menu.reset();
  services_.instanceLock.Release();
  {
    std::lock_guard guard(lock);
    texts_.Update(toolkit_, window_, true);
  }
  toolkit_.EndDialog(window_, IDOK);
}

void CTriminDlg::OnBrdChanged() { OpenBoard(); }

// restored is also true when there was nothing to do. The other tests repeat the conditions under
// which RestoreConstants acts, so with restorePending 0 the mark is left as it is.
void CTriminDlg::LeaveBoardMark(bool restored) {
  // A restore that put the stored constants back clears the mark; one that
  // failed, or a mark set for anything else (a failed write), stays for the
  // next program.
  if (restored && restorePending == 1 && driverHandle != INVALID_HANDLE_VALUE && debugMode == 0)
    mark_.Clear();
  mark_.Close();
}

}  // namespace kelm

namespace kelm {

// Returns a snapshot, so it is built anew for each operation; a later change of gain or range does
// not reach one already taken. Without a menu the model is 0 and the resolution counts as not
// high.
AdcCalibrationInputs CTriminDlg::ConstantsInputs() const {
  AdcCalibrationInputs in;
  in.owner = window_;
  in.driverHandle = driverHandle;
  in.boardInfo = boardInfo;
  in.boardModel = menu ? menu->m_boardModel : 0;
  in.highResolution = menu && menu->IsHighResolution();
  in.gain = acq.gain;
  in.unipolar = acq.unipolar;
  // The values are assigned by position, so this order has to match the member order of
  // AdcMeasurements.
  in.points = {errorNegative, codeNegative, errorZero, errorPositive, codePositive};
  in.debugMode = debugMode;
  in.restorePending = restorePending;
  return in;
}

}  // namespace kelm
