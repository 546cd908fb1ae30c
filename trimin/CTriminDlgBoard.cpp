// Taking up the selected board, the settings page and the targets of the
// calibration points.

#include <cstdio>

#include "common/device/DriverRequests.h"
#include "common/toolkit/Format.h"
#include "trimin/CResultsDlg.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

// Full-scale codes of one range at gain 1 and the volts each code stands for. `negative` is a
// magnitude that NegativeTargetVolts negates: 12-bit bipolar gives 1999 * 0.005 = 9.995 V and
// -2000 * 0.005 = -10 V.
struct RangeCodes {
  std::uint16_t positive, negative;
  float voltsPerBit;
};
// [16-bit][unipolar]
constexpr RangeCodes kRangeCodes[2][2] = {
    {{1999, 2000, 0.005f}, {3999, 0, 0.0025f}},
    {{32241, 32242, 0.00031015446f}, {64483, 0, 0.00015507723f}},
};

// What a model fixes when its board is taken up. Entry i of `captions` and of `gains` belongs to
// gain button i, so the two arrays must stay in step.
struct ModelDefaults {
  int model;
  int sampleMask;
  char cjLetter;
  bool differential;
  std::array<const char*, 4> captions;
  std::array<int, 4> gains;
};
constexpr std::array<ModelDefaults, 5> kModelDefaults = {{
    {7300, 0x0FFF, 0, false, {"1", "2", "4", "8"}, {1, 1, 1, 1}},
    {7301, 0x0FFF, 'B', true, {"1", "2", "4", "8"}, {1, 2, 4, 8}},
    {7302, 0x0FFF, 'B', true, {"1", "10", "100", "1000"}, {1, 10, 100, 1000}},
    {7303, 0xFFFF, 'B', true, {"1", "2", "4", "8"}, {1, 2, 4, 8}},
    {7304, 0xFFFF, 'B', true, {"1", "10", "100", "1000"}, {1, 10, 100, 1000}},
}};

// The result points into the constant table and is null for an unknown model, which callers must
// check.
const ModelDefaults* FindModel(int model) {
  for (const ModelDefaults& m : kModelDefaults)
    if (m.model == model) return &m;
  return nullptr;
}

// How far a target at a higher gain is scaled down; false for other gains.
bool GainFactor(int gain, double& factor) {
  switch (gain) {
    case 2: factor = 0.5; return true;
    case 4: factor = 0.25; return true;
    case 8: factor = 0.125; return true;
    case 10: factor = 0.1; return true;
    case 100: factor = 0.01f; return true;
    case 1000: factor = 0.001f; return true;
    default: return false;
  }
}

// Indexed by gain button 0..3. SetRadio also walks IDC_GAIN1 to IDC_GAIN4 as a range, so these ids
// must stay consecutive.
constexpr std::array<int, 4> kGainButtons = {IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4};

}  // namespace

// m_topText is set before TransferTexts, which brings the text to the screen.
void CTriminDlg::ConnectionState(const std::string& topText, const std::string& title) {
  HideAll();
  m_topText = topText;
  TransferTexts();
  SetTitle(title);
  menu->DisableCalibrationMenu();
}

void CTriminDlg::OpenBoard() {
  // Comes before any change to acq: a running step block must finish first, and EndStepBlock then
  // hands the kept command on.
  if (DeferIfBusy(kDeferOpenBoard)) return;
  if (resultsDlg) resultsDlg->LayoutGrid();

  acq.boardIndex = menu->m_boardIndex;
  acq.boardModel = menu->m_boardModel;
  acq.channelIndex = 0;
  acq.channels[0] = 0;
  acq.cjLetter = 'B';
  // An unknown model runs with 'B' and keeps the sample mask of the board before it.
  if (const ModelDefaults* m = FindModel(menu->m_boardModel)) {
    acq.cjLetter = m->cjLetter;
    sampleMask = m->sampleMask;
  }
  acq.clockRate = 1000.0;
  acq.useDma = 1;
  acq.panel1 = 0;
  acq.panel2 = 0;

  IDriverTransport& transport = services_.boardMenu.transport;
  // The previous board gets its stored constants back while its handle is still open; after the
  // close nothing more could be written to it.
  if (driverHandle != INVALID_HANDLE_VALUE) {
    LeaveBoardMark(constants_.RestoreConstants(ConstantsInputs(), image));
    CloseBoardDevice(transport, driverHandle, services_.boardMenu.console);
    driverHandle = INVALID_HANDLE_VALUE;
  }
  // This state belongs to the board just left. With restorePending still 1, MeasureStep could
  // restore constants on a board whose constants no step has yet cleared.
  restorePending = 0;
  boardInfoRead = false;
  backupDone = 0;
  bipolarCalibrated = 0;
  unipolarCalibrated = 0;
  acquisition_.ReleaseEnvironment();
  ResetStatuses();

  const std::string title = Format("%d - %s", menu->m_boardIndex, menu->m_boardName.c_str());
  if (menu->m_boardIndex == -1) {
    ConnectionState("Select a board using menu above", "No Board Selected");
    return;
  }
  // In debug mode no driver is opened and driverHandle stays invalid, because StartStepBlock takes
  // its samples from the simulation. Both calibrated flags stay 0 here.
  if (debugMode == 1) {
    ApplyBoardDefaults();
    ShowSettingsPage();
    toolkit_.EnableControl(window_, IDC_NEXT, true);
    SetTitle(title);
    menu->EnableCalibrationMenu();
    return;
  }

  driverHandle = OpenBoardDevice(transport, menu->m_boardIndex);
  if (driverHandle == INVALID_HANDLE_VALUE) {
    HideAll();
    toolkit_.ShowWindow(window_, true);
    toolkit_.MessageBox(window_, "Cannot open device driver", BoxButtons::Ok, BoxIcon::None);
    ConnectionState("Select a board using the menu above", "ERROR");
    return;
  }
  // A failed read does not end the opening: the settings page still appears, but the Calibration
  // menu stays off and RefuseUnreadBoard stops each step.
  boardInfoRead = GetBoardInfo(transport, driverHandle, boardInfo) == 1;
  if (!boardInfoRead) {
    toolkit_.MessageBox(window_, "Cannot open device driver", BoxButtons::Ok, BoxIcon::None);
  } else {
    // A program that ended on this board before putting its stored
    // constants back is made good now, before the board is looked at.
    mark_.Open(menu->m_boardIndex, driverHandle, boardInfo, menu->IsHighResolution(), window_);
  }

  // A region counts as programmed once one of its words has a low half other
  // than the erased pattern; a failed read looks erased. The 16-bit boards
  // answer reliably only on the second read.
  const int reads = menu->IsHighResolution() ? 2 : 1;
  // Returns 1 at the first programmed word, 0 if there is none. With two reads, only the result
  // and word of the last one count.
  auto programmed = [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t address = first; address <= last; address += 4) {
      std::uint32_t word = 0;
      int result = -1;
      for (int i = 0; i < reads; ++i)
        result = ReadCalibrationWord(transport, driverHandle, address, word);
      if (result == 1 && (word & 0xFFFF) != 0xFFFF) return 1;
    }
    return 0;
  };
  // Each range has 128 words of its own. Both flags must be known before ApplyBoardDefaults, since
  // UpdateGainGroup enables the higher gains by them.
  bipolarCalibrated = programmed(0x1000, 0x11FC);
  unipolarCalibrated = programmed(0x1200, 0x13FC);

  // On this return and the next the driver handle stays open; the next OpenBoard restores and
  // closes it.
  if (acquisition_.LoadEnvironment(menu->m_conFile, window_) != 1) {
    ConnectionState("Select a Con file using the File menu above", "ERROR");
    return;
  }
  if (acquisition_.AllocateDevice(menu->m_boardIndex, window_) != 1) {
    ConnectionState("Select a board using menu above", "No Board Selected");
    return;
  }
  ApplyBoardDefaults();
  ShowSettingsPage();
  toolkit_.EnableControl(window_, IDC_NEXT, true);
  SetTitle(title);
  // Backup and Restore choose the file's layout and whether the DAC halves
  // are kept by the board information: without it a restore would write a
  // file's stale DAC halves into EEPROM.
  if (boardInfoRead)
    menu->EnableCalibrationMenu();
  else
    menu->DisableCalibrationMenu();
  if (records_) {
    records_->SetBoard(menu->m_boardIndex, menu->m_boardModel, boardInfo, menu->IsHighResolution());
    records_->WarnIfPastDue(window_);
  }
}

bool CTriminDlg::RefuseUnreadBoard() {
  if (debugMode == 1 || boardInfoRead) return false;
  toolkit_.MessageBox(window_, "Cannot open device driver", BoxButtons::Ok, BoxIcon::None);
  return true;
}

void CTriminDlg::ApplyBoardDefaults() {
  const ModelDefaults* m = FindModel(menu->m_boardModel);
  // An unknown model keeps whatever was set before.
  if (m == nullptr) return;
  toolkit_.EnableControl(window_, IDC_DIFFERENTIAL, m->differential);
  toolkit_.EnableControl(window_, IDC_PSEUDO_DIFFERENTIAL, m->differential);
  if (m->differential)
    SelectDifferential();
  else
    SelectSingleEnded();
  // The gain codes must be in place before SelectGain(0) below, which copies gainCodes_[0] into
  // acq.gain.
  for (std::size_t i = 0; i < kGainButtons.size(); ++i) {
    toolkit_.SetControlText(window_, kGainButtons[i], m->captions[i]);
    gainCodes_[i] = m->gains[i];
  }
  SelectGain(0);
  SelectBipolar();
}

// Checks one button and clears the others by walking the ids from first to last, so each group
// needs consecutive ids.
void CTriminDlg::SetRadio(int first, int last, int checked) {
  for (int id = first; id <= last; ++id) toolkit_.SetCheck(window_, id, id == checked);
}

void CTriminDlg::ResetStatuses() {
  statusNegative = kNotRun;
  statusZero = kNotRun;
  statusPositive = kNotRun;
}

void CTriminDlg::SelectSingleEnded() {
  SetRadio(IDC_DIFFERENTIAL, IDC_PSEUDO_DIFFERENTIAL, IDC_SINGLE_ENDED);
  // Compared before the assignment: choosing the current setting again keeps the point results,
  // while a real change discards them.
  if (acq.inputConfig != 1) ResetStatuses();
  acq.inputConfig = 1;
  RefreshResults();
}

void CTriminDlg::SelectDifferential() {
  SetRadio(IDC_DIFFERENTIAL, IDC_PSEUDO_DIFFERENTIAL, IDC_DIFFERENTIAL);
  if (acq.inputConfig != 2) ResetStatuses();
  acq.inputConfig = 2;
  RefreshResults();
}

void CTriminDlg::SelectPseudoDifferential() {
  SetRadio(IDC_DIFFERENTIAL, IDC_PSEUDO_DIFFERENTIAL, IDC_PSEUDO_DIFFERENTIAL);
  if (acq.inputConfig != 3) ResetStatuses();
  acq.inputConfig = 3;
  RefreshResults();
}

void CTriminDlg::SetRange(int unipolarRange) {
  SetRadio(IDC_BIPOLAR, IDC_UNIPOLAR, unipolarRange ? IDC_UNIPOLAR : IDC_BIPOLAR);
  if (acq.unipolar != unipolarRange) ResetStatuses();
  acq.unipolar = unipolarRange;
  // unipolarRange is used as an index here and so must be 0 or 1.
  const RangeCodes& codes = kRangeCodes[menu->IsHighResolution() ? 1 : 0][unipolarRange];
  positiveCode = codes.positive;
  negativeCode = codes.negative;
  voltsPerBitGain1 = codes.voltsPerBit;
  UpdateGainGroup();
  RefreshResults();
}

void CTriminDlg::SelectBipolar() { SetRange(0); }
void CTriminDlg::SelectUnipolar() { SetRange(1); }

void CTriminDlg::SelectGain(int button) {
  SetRadio(IDC_GAIN1, IDC_GAIN4, kGainButtons[static_cast<std::size_t>(button)]);
  const int gain = gainCodes_[static_cast<std::size_t>(button)];
  if (acq.gain != gain) ResetStatuses();
  acq.gain = gain;
  RefreshResults();
}

void CTriminDlg::UpdateGainGroup() {
  // Boards at level 16 or below have no gain choice, so the whole group is hidden and its enabling
  // is left alone.
  const bool gains = boardInfo.boardLevel > 16;
  for (int id : {IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
    toolkit_.ShowControl(window_, id, gains);
  if (!gains) return;
  const int calibrated = acq.unipolar ? unipolarCalibrated : bipolarCalibrated;
  if (calibrated == 0) {
    // Without a gain-1 table for this range the higher gains are locked; the first button is not
    // touched.
    for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) toolkit_.EnableControl(window_, id, false);
  } else {
    // Models 7301 to 7304 get all four buttons, 7300 gets none, and other models keep the buttons
    // as they are.
    const bool enable = menu->m_boardModel >= 7301 && menu->m_boardModel <= 7304;
    if (menu->m_boardModel == 7300 || enable)
      for (int id : kGainButtons) toolkit_.EnableControl(window_, id, enable);
  }
}

bool CTriminDlg::GainSelectable(int unipolarRange, int gainButton) const {
  // As UpdateGainGroup offers them: the first gain always, the others on a
  // board with gains once the range holds its gain-1 table.
  if (gainButton == 0) return true;
  // Goes by the range passed in, not acq.unipolar, so a range can be asked about before it is
  // selected.
  const int calibrated = unipolarRange ? unipolarCalibrated : bipolarCalibrated;
  return boardInfo.boardLevel > 16 && calibrated != 0 && menu->m_boardModel >= 7301 &&
         menu->m_boardModel <= 7304;
}

// Also sets expectedCode, which FinishMeasurement checks the mean against, so it must be called
// again after a range or gain change.
double CTriminDlg::NegativeTargetVolts() {
  const double f = voltsPerBitGain1;
  const int n = negativeCode;
  double factor = 1.0;
  if (acq.gain == 1) {
    expectedCode = static_cast<std::int16_t>(-n);
    return f * -n;
  }
  if (!GainFactor(acq.gain, factor)) return 0.0;
  // Above gain 1 the target sits 100 codes inside the end of the range. 12-bit bipolar at gain 2:
  // 100 - 2000 = -1900, and -1900 * 0.005 * 0.5 = -4.75 V.
  expectedCode = static_cast<std::int16_t>(100 - n);
  return f * (100 - n) * factor;
}

// Sets expectedCode as a side effect, like NegativeTargetVolts.
double CTriminDlg::PositiveTargetVolts() {
  const double f = voltsPerBitGain1;
  const int p = positiveCode;
  // Unipolar codes above 32767 are unsigned; the voltage follows the code.
  auto code = [this](int c) {
    // 16-bit unipolar: 64483 is kept in expectedCode as -1053, but the voltage uses 64483, about
    // 9.9998 V.
    return acq.unipolar ? static_cast<int>(static_cast<std::uint16_t>(c))
                        : static_cast<int>(static_cast<std::int16_t>(c));
  };
  double factor = 1.0;
  if (acq.gain == 1) {
    expectedCode = static_cast<std::int16_t>(p);
    return f * code(p);
  }
  // 99 codes below the top, which mirrors the negative point: 12-bit bipolar gives 1999 - 99 =
  // 1900, or 4.75 V at gain 2.
  expectedCode = static_cast<std::int16_t>(p - 99);
  if (!GainFactor(acq.gain, factor)) return 0.0;
  return f * code(p - 99) * factor;
}

}  // namespace kelm
