// The wizard's part in the records: the menu items of ours, the check of a
// range and gain (after a save, or alone from the Calibration menu) and the
// report of the board's latest record.

#include "common/frame/WizardFrame.h"
#include "common/toolkit/Format.h"
#include "trimin/CTriminDlg.h"
#include "trimin/CVerifyDlg.h"

namespace kelm {

namespace {
constexpr const char* kConfigs[] = {"", "Single Ended", "Differential", "Psuedo Differential"};
}  // namespace

records::RecordRange CTriminDlg::CurrentRange() const {
  return {"ADC0", acq.inputConfig, acq.unipolar, acq.gain};
}

std::vector<records::AdjustmentPoint> CTriminDlg::Adjustment() const {
  std::vector<records::AdjustmentPoint> points;
  if (!acq.unipolar) points.push_back({"negative", CodeValue(codeNegative), errorNegative});
  points.push_back({"zero", CodeValue(codeZero), errorZero});
  points.push_back({"positive", CodeValue(codePositive), errorPositive});
  return points;
}

int CTriminDlg::CodeValue(int code) const {
  return acq.unipolar ? static_cast<int>(static_cast<std::uint16_t>(code))
                      : static_cast<int>(static_cast<std::int16_t>(code));
}

void CTriminDlg::AddRecordItems() {
  const MenuId popup = toolkit_.GetSubMenu(toolkit_.GetWindowMenu(window_), menu->m_calMenuPos);
  if (records_) records_->AppendMenuItems(popup);
  if (!services_.automatic) return;
  if (!records_) toolkit_.AppendMenuSeparator(popup);
  toolkit_.AppendMenuItem(popup, ID_CAL_AUTOMATIC, "&Automatic...");
}

void CTriminDlg::OnAutomatic() {
  if (!services_.automatic || !menu || menu->m_boardIndex == -1) return;
  // The run drives the pages itself: it starts with no block or live
  // worker under way.
  if (DeferIfBusy(kDeferAutomatic)) return;
  // Asked now: the run must not stop for them.
  if (records_) records_->AskDetails(window_);
  services_.automatic(*this);
}

void CTriminDlg::OnVerify() {
  if (!records_ || !menu || menu->m_boardIndex == -1) return;
  if (debugMode == 1) {
    ShowBox("Verification measures the board itself: leave debug mode first");
    return;
  }
  if (RefuseUnreadBoard()) return;
  if (DeferIfBusy(kDeferVerify)) return;
  // A check alone reads the board as it is kept: constants left neutral by
  // a calibration under way are put back first (a later Calibrate clears
  // them again).
  constants_.RestoreConstants(ConstantsInputs(), image);
  RunVerification(false);
}

void CTriminDlg::RunVerification(bool afterSave) {
  // The target functions set the page's expected code as they go: the page
  // keeps its own.
  const std::int16_t pageExpected = expectedCode;
  const double negativeVolts = NegativeTargetVolts();
  const int negativeCode = CodeValue(expectedCode);
  const double positiveVolts = PositiveTargetVolts();
  const int positiveCode = CodeValue(expectedCode);
  expectedCode = pageExpected;

  // The calibration points and one between each two, at whole codes.
  std::vector<VerifyPoint> points;
  auto between = [](double volts, int pointCode) {
    const int half = pointCode / 2;
    return VerifyPoint{"between", pointCode == 0 ? 0.0 : volts * half / pointCode, half};
  };
  if (!acq.unipolar) {
    points.push_back({"negative", negativeVolts, negativeCode});
    points.push_back(between(negativeVolts, negativeCode));
  }
  points.push_back({"zero", 0.0, 0});
  points.push_back(between(positiveVolts, positiveCode));
  points.push_back({"positive", positiveVolts, positiveCode});

  const char* name = afterSave ? "As-Left Verification" : "Verification";
  const std::string caption =
      Format("%s: Board %d, %s, %s, Gain %d", name, menu->m_boardIndex,
             kConfigs[acq.inputConfig & 3], acq.unipolar ? "Unipolar" : "Bipolar", acq.gain);
  const CheckHeading shown(m_topText, name, [this] { TransferTexts(); });
  const float voltsPerCode = VoltsPerCode();
  CVerifyDlg check(
      toolkit_, window_, caption, points, acq,
      [this](AcquisitionSetup& setup) { return acquisition_.AcquireBlock(setup, window_); },
      [this, range = CurrentRange(), voltsPerCode](const VerifyPoint& p, int measured, double spreadCodes) {
        return records_->Point(range, p.label, p.volts, p.expectedCode, measured, voltsPerCode, std::nullopt,
                               {spreadCodes * voltsPerCode, static_cast<int>(kBlockSamples)});
      },
      afterSave ? records_->SavedAsFound(CurrentRange()) : std::vector<records::PointResult>{});
  if (const auto asLeft = check.Run())
    records_->Verified(CurrentRange(), *asLeft, afterSave, window_);
}

void CTriminDlg::RunAsLeftCheck() {
  if (!playedByRun_ &&
      !RunsManualCheck(toolkit_, window_, records_->Services().settings.asLeftManual,
                       Format("Run the as-left verification of %s, %s, Gain %d, now?\n\nIt asks "
                              "for the voltage of each point at input channel 0 and measures it.",
                              kConfigs[acq.inputConfig & 3], acq.unipolar ? "Unipolar" : "Bipolar",
                              acq.gain)))
    return;
  RunVerification(true);
}

void CTriminDlg::OnReport() {
  if (records_ && menu && menu->m_boardIndex != -1) records_->Report(menu->m_boardIndex, window_);
}

}  // namespace kelm
