#include "trimout/CTrimoutDlg.h"

#include <bit>

#include "common/device/DriverRequests.h"
#include "common/frame/WizardFrame.h"
#include "common/toolkit/Format.h"
#include "trimout/CDacTestDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm {

using namespace trimout;

// Compared bit by bit, so a literal edited in its last place stops the build instead of shifting
// the calibration voltages slightly.
static_assert(std::bit_cast<std::uint32_t>(kBipolarVoltsPerBit) == 0x39A03995u);
static_assert(std::bit_cast<std::uint32_t>(kUnipolarVoltsPerBit) == 0x39203995u);

// Gives the nominal code of a point, to which the slider's offset is added. Bipolar steps 1 and 3
// lie near -10 V and +10 V. The unipolar sequence has no step 1, as OnNext goes straight to the
// zero point.
int PointBaseCode(int step, int unipolar) {
  switch (step) {
    case 1: return -32722;
    case 3: return unipolar == 1 ? 65444 : 32721;
    default: return 0;
  }
}

CTrimoutDlg::CTrimoutDlg(TrimoutServices& services)
    : settingsPage(services.toolkit),
      adjustPage(services.toolkit),
      savePage(services.toolkit),
      offsetMvLabel(services.toolkit),
      offsetBitsLabel(services.toolkit),
      promptLabel(services.toolkit),
      headingLabel(services.toolkit),
      currentPage(&settingsPage),
      services_(services),
      toolkit_(services.toolkit),
      mark_(services.marks, services.boardMenu.transport, services.toolkit),
      constants_(services.boardMenu.transport, services.toolkit) {
  TakeInstanceLock(services_.instanceLock, toolkit_, "trimout", "Dac Calibration Program Already Running");
  // The constants work shares the wizard's mark, so both act on the same record of an unfinished
  // calibration.
  constants_.SetMark(&mark_);
  settingsPage.SetWizard(*this);
  adjustPage.SetWizard(*this);
  savePage.SetWizard(*this);
  if (services_.records)
    records_ = std::make_unique<records::BoardRecords>(*services_.records, toolkit_, "Trimout");
  // The bound strings are the wizard's own members: the code assigns them freely, and the window
  // shows the change at the next PushTexts.
  texts_.Bind(IDC_HEADING, heading);
  texts_.Bind(IDC_PROMPT, prompt);
  texts_.Bind(IDC_OFFSET_BITS, offsetBitsText);
  texts_.Bind(IDC_OFFSET_MV, offsetMvText);
  texts_.Bind(IDC_DEBUG_TEXT, debugText);
}

// The lock is held for the life of the process; the object going is its end.
CTrimoutDlg::~CTrimoutDlg() { services_.instanceLock.Release(); }

WindowId CTrimoutDlg::Create() {
  toolkit_.CreateDialogWindow(TrimoutDialogTemplate(), *this, kNoWindow);
  // OnInitDialog has stored the window by the time the creation returns.
  return window_;
}

// ------------------------------------------------------------ routing

bool CTrimoutDlg::OnInitDialog(WindowId self) {
  window_ = self;
  offsetMvLabel.Attach(self, IDC_OFFSET_MV);
  offsetBitsLabel.Attach(self, IDC_OFFSET_BITS);
  promptLabel.Attach(self, IDC_PROMPT);
  headingLabel.Attach(self, IDC_HEADING);
  AddAboutItemAndIcon(toolkit_, self, "&About Trimout...", IDR_MAINFRAME);

  // A copy, so that the summary callback, which captures this dialog, does not end up in the
  // shared services.
  BoardMenuServices boardMenu = services_.boardMenu;
  if (records_)
    boardMenu.summaryNote = [this](int board) { return records_->SummaryNote(board); };
  menu = std::make_unique<CCalMenu>(boardMenu, *this, CalProgram::Trimout);
  menu->BuildMenu(self);
  const MenuId calibration = toolkit_.GetSubMenu(toolkit_.GetWindowMenu(self), menu->m_calMenuPos);
  if (records_) records_->AppendMenuItems(calibration);
  if (services_.automatic) {
    if (!records_) toolkit_.AppendMenuSeparator(calibration);
    toolkit_.AppendMenuItem(calibration, ID_CAL_AUTOMATIC, "&Automatic...");
  }

  headingLabel.EnlargeFont(3).SetBold(true);
  promptLabel.EnlargeFont(3).SetBold(true);
  offsetBitsLabel.EnlargeFont(3);
  offsetMvLabel.EnlargeFont(3);

  if (!menu->m_conFile.empty()) {
    // Posted rather than sent, so the start, with its possible error boxes, runs after the
    // initialisation has returned.
    toolkit_.PostMessage(self, WM_BRD_CHANGED, 0, 0);
  } else {
    SetTitle("No Con File Selected");
    heading = "Select a Con file using the File menu above";
    PushTexts();
  }
  return true;
}

bool CTrimoutDlg::OnCommand(int id) {
  // The menu object sees every command first; its answer does not stop the
  // dialog's own handling.
  if (menu) menu->OnCmdMsg(id);
  switch (id) {
    case IDC_NEXT: OnNext(); return true;
    case IDC_PREVIOUS: OnPrevious(); return true;
    case IDC_DEBUG: OnDebug(); return true;
    case ID_CAL_VERIFY: OnVerify(); return true;
    case ID_CAL_REPORT: OnReport(); return true;
    case ID_CAL_AUTOMATIC: OnAutomatic(); return true;
    case ID_CAL_DETAILS:
      if (records_) records_->EditDetails(window_);
      return true;
    case IDOK:
    case IDCANCEL:
      // The application puts the board back once the dialog has ended.
      toolkit_.EndDialog(window_, id);
      return true;
    default: return false;
  }
}

std::intptr_t CTrimoutDlg::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) {
  // StartWizard uses the menu object without checking it, so a restart that arrives before the
  // menu exists or after OnDestroy is ignored.
  if (msg == WM_BRD_CHANGED && menu) return StartWizard(static_cast<int>(wParam));
  return 0;
}

void CTrimoutDlg::OnSysCommand(unsigned id) {
  // The system uses the low four bits of a system command itself, so they are masked off before
  // comparing.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) ShowAboutBox(toolkit_, TrimoutAboutTemplate(), window_);
}

void CTrimoutDlg::OnInitMenuPopup(MenuId popup, int position, bool systemMenu) {
  if (menu) menu->OnBoardMenuPopup(popup, position, systemMenu);
}

// The menu object goes first: it takes the board's mark off the shared record.
void CTrimoutDlg::OnDestroy() {
  menu.reset();
  offsetMvLabel.Detach();
  offsetBitsLabel.Detach();
  promptLabel.Detach();
  headingLabel.Detach();
  window_ = kNoWindow;
}

void CTrimoutDlg::PushTexts() { texts_.Update(toolkit_, window_, false); }

void CTrimoutDlg::SetTitle(const std::string& text) {
  toolkit_.SetWindowText(window_, "Zov73ER DAC Calibration:  " + text);
}

void CTrimoutDlg::ReportLibraryError(int result, const char* function) {
  // The box needs an owner the operator can see.
  toolkit_.ShowWindow(window_, true);
  toolkit_.MessageBox(window_, Format("VEMKO Error %d from %s", result, function), BoxButtons::Ok,
                      BoxIcon::None);
}

// The page handles the command before this returns. IDOK takes the page's choice over and may
// restart the wizard from within; IDCANCEL simply closes it. A page without a window is skipped.
void CTrimoutDlg::SendToCurrentPage(int command) {
  if (currentPage->HasWindow())
    toolkit_.SendMessage(currentPage->Window(), WM_COMMAND, static_cast<std::uintptr_t>(command), 0);
}

// ------------------------------------------------------------ start

int CTrimoutDlg::StartWizard(int reason) {
  {
    WaitCursor wait(toolkit_);
    // The label and the texts are brought up to date before the board is opened, so no offsets of
    // the previous run stand beside an error.
    toolkit_.ShowControl(window_, IDC_DEBUG_LABEL, debugMode == 1);
    debugText.clear();
    offsetBitsText.clear();
    offsetMvText.clear();
    PushTexts();
    // In debug mode neither the driver nor the library is touched: a driver
    // that is open stays open.
    if (debugMode != 1 && !OpenOutput(reason)) return 0;
    SetTitle(Format("%d - %s", menu->m_boardIndex, menu->m_boardName.c_str()));
    menu->EnableTestMenu();
  }
  // A real board has had its constants put back by now, so the next point begins a new calibration
  // with zero offsets and a new backup question.
  restorePending = 0;
  backupDone = 0;
  // A restart for changed settings comes from the settings page, which is still inside its own
  // handler and closes itself afterwards. Opening it again here would disturb the step change in
  // progress.
  if (reason != kRestartSettingsChanged) {
    // IDCANCEL, not IDOK: taking the old page's settings over could send another restart from
    // inside this one.
    SendToCurrentPage(IDCANCEL);
    // OpenOutput resets these too, but it is not called in debug mode.
    dacNumber = 0;
    unipolar = 0;
    GoToSettings();
  }
  // Last, because the range may just have been reset.
  voltsPerBit = VoltsPerBitOf(unipolar);
  return 0;
}

void CTrimoutDlg::FailedStart(const char* title, const char* failureHeading) {
  // The reset clears the heading, so the failure's own text has to follow it. Callers show their
  // error box after this, when the buttons are already disabled.
  ResetWizard();
  heading = failureHeading;
  PushTexts();
  SetTitle(title);
}

bool CTrimoutDlg::OpenOutput(int reason) {
  IDriverTransport& transport = services_.boardMenu.transport;
  IAcquisitionLibrary& library = services_.library;
  if (driverHandle != INVALID_HANDLE_VALUE) {
    LeaveBoard();
    CloseBoardDevice(transport, driverHandle, services_.boardMenu.console);
    driverHandle = INVALID_HANDLE_VALUE;
  }
  library.QX_ReleaseEnvironment();
  if (reason != kRestartSettingsChanged) {
    dacNumber = 0;
    unipolar = 0;
  }
  if (menu->m_boardIndex != -1) driverHandle = OpenBoardDevice(transport, menu->m_boardIndex);
  if (driverHandle == INVALID_HANDLE_VALUE) {
    FailedStart("No Board Selected", "Select a board using menu above");
    return false;
  }
  if (GetBoardInfo(transport, driverHandle, boardInfo) != 1)
    toolkit_.MessageBox(window_, "Cannot open device driver", BoxButtons::Ok, BoxIcon::None);
  else {
    // A program that ended on this board before putting its stored
    // constants back is made good now, before anything is prepared.
    mark_.Open(menu->m_boardIndex, driverHandle, boardInfo, menu->IsHighResolution(), window_);
    if (!mark_.Pending()) constants_.RamAsStored();
  }

  const std::int32_t loaded = library.QX_LoadEnvironment(menu->m_conFile.c_str());
  if (loaded < 0) {
    FailedStart("ERROR", "Select a Con file using the File menu above");
    ReportLibraryError(loaded, "QX_LoadEnvironment");
    return false;
  }
  outputDevice = library.QX_AllocateDevice(dacNumber == 1 ? "DAC1" : "DAC0", menu->m_boardIndex);
  if (outputDevice < 0) {
    FailedStart("No Board Selected", "Select a board using menu above");
    ReportLibraryError(outputDevice, "QX_AllocateDevice");
    return false;
  }
  library.QX_SetDataOffset(outputDevice, unipolar == 1 ? "UNIPOLAR" : "BIPOLAR");
  const std::int32_t initialised = library.QX_InitDevice(outputDevice);
  if (initialised < 0) {
    FailedStart("ERROR", "Init Device Error");
    ReportLibraryError(initialised, "QX_InitDevice");
    return false;
  }
  if (records_) {
    // A change of DAC or range keeps the board: what was found on it stays.
    if (reason != kRestartSettingsChanged) {
      records_->SetBoard(menu->m_boardIndex, menu->m_boardModel, boardInfo, false);
      asFoundAnswered_.clear();
    }
    records_->WarnIfPastDue(window_);
  }
  return true;
}

void CTrimoutDlg::ResetWizard() {
  // Closed with IDCANCEL because IDOK on the settings page could start another restart in the
  // middle of a failing one.
  SendToCurrentPage(IDCANCEL);
  menu->DisableTestMenu();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, false);
  toolkit_.EnableControl(window_, IDC_NEXT, false);
  heading.clear();
  prompt.clear();
  PushTexts();
}

// ------------------------------------------------------------ steps

void CTrimoutDlg::ShowPage(CDacPage& page) {
  // The previous page must have been closed by now, since this pointer is the only way commands
  // reach a page.
  currentPage = &page;
  const WindowId child = page.Create(window_);
  const Rect area = toolkit_.GetControlRect(window_, IDC_PAGE_AREA);
  const Rect size = toolkit_.GetWindowRect(child);
  // Centres the page in the area: with the area's left edge at 100, its width 300 and a page 200
  // wide, the page starts at 150. It is shown once it is in place.
  toolkit_.MoveWindow(child, area.left + (area.Width() - size.Width()) / 2,
                      area.top + (area.Height() - size.Height()) / 2);
  toolkit_.ShowWindow(child, true);
}

void CTrimoutDlg::GoToSettings() {
  wizardStep = 0;
  // The output test takes its DAC and range from this page's buttons, so the Test menu is enabled
  // with it and disabled at the other steps.
  menu->EnableTestMenu();
  ShowPage(settingsPage);
  toolkit_.EnableControl(window_, IDC_PREVIOUS, false);
  toolkit_.EnableControl(window_, IDC_NEXT, true);
  offsetBitsText.clear();
  offsetMvText.clear();
  debugText.clear();
  headingLabel.SetColor(kBlack);
  promptLabel.SetColor(kBlack);
  heading = "Select Settings";
  prompt = "\n\nClick Next to start calibration process";
  PushTexts();
}

void CTrimoutDlg::GoToPoint(int step) {
  wizardStep = step;
  menu->DisableTestMenu();
  // As found: the points read before the first of them makes the working
  // correction neutral.
  if (records_ && restorePending == 0 && debugMode == 0 && WantsCheck(Check::AsFound))
    RunCheck(Check::AsFound);
  PrepareConstants();
  adjustPage.startOffset = step == 1 ? offsetMinus10 : step == 2 ? offsetZero : offsetFullScale;
  pointBaseCode = PointBaseCode(step, unipolar);
  const float voltage = static_cast<float>(pointBaseCode) * voltsPerBit;
  ShowPage(adjustPage);
  toolkit_.EnableControl(window_, IDC_PREVIOUS, true);
  toolkit_.EnableControl(window_, IDC_NEXT, true);
  ApplyOffset(adjustPage.startOffset);
  adjustPage.SetText(
      Format("Measure the output voltage of DAC %d.\n\nAdjust the slider until the measured voltage is %f.",
             dacNumber, static_cast<double>(voltage)));
  headingLabel.SetColor(kBlack);
  promptLabel.SetColor(kBlack);
  heading = Format("Calibrating DAC %d at %f volts", dacNumber, static_cast<double>(voltage));
  prompt = "\n\nClick Next to continue";
  PushTexts();
}

void CTrimoutDlg::GoToSave() {
  wizardStep = 4;
  menu->DisableTestMenu();
  ShowPage(savePage);
  toolkit_.EnableControl(window_, IDC_PREVIOUS, true);
  // This is the last step: the way on is the Save button, which returns to the settings.
  toolkit_.EnableControl(window_, IDC_NEXT, false);
  offsetBitsText.clear();
  offsetMvText.clear();
  debugText.clear();
  headingLabel.SetColor(kBlack);
  promptLabel.SetColor(kRed);
  heading = "Click Save to save calibration results";
  prompt = "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!";
  PushTexts();
}

// The page sees IDOK first; on the settings page that may restart the
// wizard with the operator's DAC and range before the step changes.
void CTrimoutDlg::OnNext() {
  SendToCurrentPage(IDOK);
  switch (wizardStep) {
    // The range is read after the page has handled IDOK, so a change made there already counts.
    // Unipolar starts at the zero point.
    case 0: GoToPoint(unipolar == 1 ? 2 : 1); break;
    case 1: GoToPoint(2); break;
    case 2: GoToPoint(3); break;
    case 3: GoToSave(); break;
    default: break;
  }
}

void CTrimoutDlg::OnPrevious() {
  SendToCurrentPage(IDOK);
  switch (wizardStep) {
    case 1: GoToSettings(); break;
    // The mirror of OnNext: a unipolar calibration has no point before zero, so it returns to the
    // settings.
    case 2: unipolar == 1 ? GoToSettings() : GoToPoint(1); break;
    case 3: GoToPoint(2); break;
    case 4: GoToPoint(3); break;
    default: break;
  }
}

void CTrimoutDlg::OnDebug() {
  // Switching to simulation abandons a calibration begun on the board: its
  // stored constants go back now, as nothing in debug mode may touch the
  // board later and the restart would forget that a restore is due.
  if (debugMode == 0) RestoreConstants();
  // Switched before the restart is posted, as StartWizard decides by it whether to open the board.
  // The restart also returns to DAC 0 and bipolar.
  debugMode = debugMode == 1 ? 0 : 1;
  toolkit_.PostMessage(window_, WM_BRD_CHANGED, 0, 0);
}

void CTrimoutDlg::ApplyOffset(int offset) {
  switch (wizardStep) {
    // Kept by step, so coming back to a point with Previous or Next finds the slider where it was.
    case 1: offsetMinus10 = offset; break;
    case 2: offsetZero = offset; break;
    case 3: offsetFullScale = offset; break;
    default: break;
  }
  // For example, offset -46 at step 1 gives -32722 - 46 = -32768.
  const int code = offset + pointBaseCode;
  if (debugMode == 1) {
    // Masked to 16 bits, or a negative code would print eight digits: -32722 shows as 802E.
    debugText = Format("Setting  %04X  ( %fV )", static_cast<unsigned>(code) & 0xFFFFu,
                       static_cast<double>(code) * static_cast<double>(voltsPerBit));
  } else {
    const std::int32_t result =
        services_.library.QX_SetDaOutput(outputDevice, static_cast<double>(code), 2);
    if (result < 0) {
      SetTitle("ERROR");
      // The offset lines are blanked because the output did not take this code. The offset itself
      // stays stored.
      offsetBitsText.clear();
      offsetMvText.clear();
      PushTexts();
      ReportLibraryError(result, "QX_SetDaOutput");
      return;
    }
  }
  offsetBitsText = Format("Offset (Bits)  =  %d", offset);
  // With the bipolar step size, an offset of 10 codes reads 3.056 mV.
  offsetMvText = Format("Offset (mV)  =  %0.3f",
                        static_cast<double>(offset) * static_cast<double>(voltsPerBit) * 1000.0);
  PushTexts();
}

// ------------------------------------------------------------ constants

DacCalibrationInputs CTrimoutDlg::ConstantsInputs() const {
  DacCalibrationInputs in;
  in.owner = window_;
  in.driverHandle = driverHandle;
  in.modelNumber = boardInfo.modelNumber;
  in.dacNumber = dacNumber;
  in.unipolar = unipolar;
  in.offsets = {offsetMinus10, offsetZero, offsetFullScale};
  in.pointBaseCode = pointBaseCode;
  in.debugMode = debugMode;
  in.restorePending = restorePending;
  return in;
}

void CTrimoutDlg::PrepareConstants() {
  if (restorePending == 0) {
    offsetMinus10 = 0;
    offsetZero = 0;
    offsetFullScale = 0;
    restorePending = 1;
  } else if (constants_.Prepared(dacNumber, unipolar)) {
    return;
  }
  // A restore is also pending on a board that is not prepared once the
  // output test has put its working correction back, or after a prepare
  // that failed: it is prepared again, keeping the offsets chosen so far.
  if (debugMode == 1) return;
  mark_.Set();
  constants_.PrepareBoard(ConstantsInputs(), image);
}

int CTrimoutDlg::WriteDacTables() { return constants_.WriteDacTables(ConstantsInputs(), image); }

// A restore that put everything back leaves RAM as stored; one that failed,
// or a mark set for anything else (a failed write), stays for the next program.
void CTrimoutDlg::RestoreConstants() {
  if (constants_.RestoreConstants(ConstantsInputs(), image)) mark_.Clear();
}

void CTrimoutDlg::LeaveBoard() {
  // Comes before the mark is closed, because a successful restore still has to clear it.
  RestoreConstants();
  mark_.Close();
}

void CTrimoutDlg::ConstantsRestoring() {
  constants_.Forget();
  // What the outputs were found at came from the constants replaced now.
  asFoundAnswered_.clear();
}

void CTrimoutDlg::OpenOutputTest() {
  const int dac = dacNumber;
  {
    CDacTestDlg test({toolkit_, services_.library, services_.clock, dacTestState_}, *this, window_);
    test.DoModal();
  }  // the worker, which may have taken up the other DAC, has ended here
  // A backup holds one DAC's block: the other DAC, taken up by the test
  // without a restart, has none yet.
  if (dacNumber != dac) backupDone = 0;
}

// The Test menu is enabled only while the settings page is shown.
DacTestChoice CTrimoutDlg::SettingsChoice() {
  if (!settingsPage.HasWindow()) return {unipolar == 0, dacNumber == 0};
  return {toolkit_.GetCheck(settingsPage.Window(), IDC_BIPOLAR), settingsPage.Dac0Checked()};
}

DacOutputSetup CTrimoutDlg::OutputSetup() {
  return {unipolar, dacNumber, outputDevice, voltsPerBit, menu->m_boardIndex};
}

void CTrimoutDlg::SaveCalibration() {
  bool backedUp = backupDone == 1;
  if (!BackupBeforeSave(toolkit_, window_, backupDone,
                        records::NotingBackup([this] { return menu->Backup(); }, backedUp)))
    return;
  const int result = debugMode == 1 ? 0 : WriteDacTables();
  if (result != 0) {
    toolkit_.MessageBox(window_, Format("Unable to save constants\nError = %d", result),
                        BoxButtons::Ok, BoxIcon::Exclamation);
    // The restore stays due: leaving loads what EEPROM holds now into RAM.
    if (DacTableStoredAnyway(result))
      toolkit_.MessageBox(
          window_,
          Format("Stored constants: the new table of DAC %d is in EEPROM.\n"
                 "Working constants: not confirmed.\n"
                 "Saving again is safe: it stores the same table and loads it into on-board RAM.",
                 dacNumber),
          BoxButtons::Ok, BoxIcon::Information);
    return;
  }
  restorePending = 0;
  // RAM holds what was stored, unless another DAC's correction is still
  // cleared from a restore that failed: then the mark stays for a later one.
  if (!constants_.AnyDacCleared()) mark_.Clear();
  promptLabel.SetColor(kBlack);
  prompt = "\nCalibration constants saved";
  PushTexts();
  SendToCurrentPage(IDOK);
  GoToSettings();
  if (records_ && debugMode == 0) {
    records_->Saved(CurrentRange(), Adjustment(), backedUp ? menu->m_backupPath : std::string(),
                    window_);
    // The next calibration of this range starts from the new constants.
    asFoundAnswered_.erase({dacNumber, unipolar});
    if (WantsCheck(Check::AfterSave)) RunCheck(Check::AfterSave);
  }
}

int CTrimoutDlg::BackupDacNumber() const {
  // The settings page's choice while it is shown; on the other pages the
  // page is gone and the DAC under calibration is the one meant.
  if (settingsPage.HasWindow()) return settingsPage.Dac0Checked() ? 0 : 1;
  return dacNumber;
}

void CTrimoutDlg::ReleaseBoard() {
  if (driverHandle != INVALID_HANDLE_VALUE) {
    LeaveBoard();
    CloseBoardDevice(services_.boardMenu.transport, driverHandle, services_.boardMenu.console);
    driverHandle = INVALID_HANDLE_VALUE;
  }
  services_.library.QX_ReleaseEnvironment();
}

}  // namespace kelm
