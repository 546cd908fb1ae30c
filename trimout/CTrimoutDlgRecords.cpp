// The output wizard's part in the records: the points as found before a
// calibration, the check after a save or alone, and the report.

#include <cmath>

#include "common/frame/WizardFrame.h"
#include "common/toolkit/Format.h"
#include "trimout/COutputCheckDlg.h"
#include "trimout/CTrimoutDlg.h"

namespace kelm {

// Runs output checks over the selected DAC and range and passes their results to the board
// records. RunCheck builds the list of codes, lets COutputCheckDlg drive each one through the
// acquisition library and judge the reading through the records, then files the results by kind of
// check. The range, the base codes and the volts per bit come from the wizard's current members,
// so these must describe the open board before a check starts.
records::RecordRange CTrimoutDlg::CurrentRange() const {
  return {dacNumber == 1 ? "DAC1" : "DAC0", 0, unipolar, 1};
}

std::vector<records::AdjustmentPoint> CTrimoutDlg::Adjustment() const {
  std::vector<records::AdjustmentPoint> points;
  // The code is the one actually driven: a full-scale base of 32721 with offset 5 is recorded as
  // 32726.
  auto point = [&](const char* label, int step, int offset) {
    points.push_back({label, PointBaseCode(step, unipolar) + offset, offset});
  };
  if (unipolar == 0) point("negative", 1, offsetMinus10);
  point("zero", 2, offsetZero);
  point("positive", 3, offsetFullScale);
  return points;
}

void CTrimoutDlg::RunCheck(Check check) {
  // The calibration points at their nominal codes; a check adds one
  // between each two.
  static constexpr const char* kLabels[] = {"", "negative", "zero", "positive"};
  std::vector<OutputPoint> points;
  for (int step = unipolar == 1 ? 2 : 1; step <= 3; ++step) {
    const int code = PointBaseCode(step, unipolar);
    if (check != Check::AsFound && !points.empty()) {
      const int half = (points.back().code + code) / 2;
      points.push_back({"between", half * static_cast<double>(voltsPerBit), half});
    }
    points.push_back({kLabels[step], code * static_cast<double>(voltsPerBit), code});
  }
  const records::RecordRange range = CurrentRange();
  const double volts = voltsPerBit;
  const char* name = check == Check::AsFound     ? "As-Found Check"
                     : check == Check::AfterSave ? "As-Left Verification"
                                                 : "Verification";
  const std::string caption = Format("%s: Board %d, DAC %d, %s", name, menu->m_boardIndex,
                                     dacNumber, unipolar == 1 ? "Unipolar" : "Bipolar");
  const CheckHeading shown(heading, Format("%s of DAC %d", name, dacNumber), [this] { PushTexts(); });
  COutputCheckDlg dialog(
      toolkit_, window_, caption, points,
      [this](int code) {
        const std::int32_t result =
            services_.library.QX_SetDaOutput(outputDevice, static_cast<double>(code), 2);
        if (result >= 0) return true;
        ReportLibraryError(result, "QX_SetDaOutput");
        return false;
      },
      [this, range, volts](const OutputPoint& p, double reading) {
        const int measured = static_cast<int>(std::lround(reading / volts));
        return records_->Point(range, p.label, p.volts, p.code, measured, volts, reading);
      },
      check == Check::AfterSave ? records_->SavedAsFound(range) : std::vector<records::PointResult>{});
  const auto results = dialog.Run();
  if (!results) return;
  if (check != Check::AsFound) {
    records_->Verified(range, *results, check == Check::AfterSave, window_);
    return;
  }
  for (std::size_t i = 0; i < results->size(); ++i) {
    const int step = (unipolar == 1 ? 2 : 1) + static_cast<int>(i);
    records_->AsFound(range, static_cast<records::RecordPoint>(step - 1), (*results)[i]);
  }
}

bool CTrimoutDlg::WantsCheck(Check check) {
  if (check == Check::Alone || playedByRun_) return true;
  const records::BenchSettings& settings = records_->Services().settings;
  const char* range = unipolar == 1 ? "Unipolar" : "Bipolar";
  if (check == Check::AfterSave)
    return RunsManualCheck(
        toolkit_, window_, settings.asLeftManual,
        Format("Run the as-left verification of DAC %d, %s, now?\n\nIt drives the calibration "
               "points and the codes between them and asks for the meter's reading at each.",
               dacNumber, range));
  // The stored constants are the same until the range is saved: going to
  // the other DAC and back finds the outputs as they were found before.
  if (!asFoundAnswered_.insert({dacNumber, unipolar}).second) return false;
  return RunsManualCheck(
      toolkit_, window_, settings.asFoundManual,
      Format("Run the as-found check of DAC %d, %s, before calibrating it?\n\nIt drives each "
             "calibration point with the stored constants and asks for the meter's reading there.",
             dacNumber, range));
}

void CTrimoutDlg::OnVerify() {
  if (!records_ || !menu || menu->m_boardIndex == -1 || outputDevice < 0) return;
  if (debugMode == 1) {
    toolkit_.MessageBox(window_, "Verification measures the board itself: leave debug mode first",
                        BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }
  if (wizardStep != 0) {
    toolkit_.MessageBox(window_, "Verify... checks the DAC and range of the settings page: go back to it first",
                        BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }
  // A check alone reads the output as the board keeps it: constants left
  // neutral by a calibration under way are put back first.
  RestoreConstants();
  RunCheck(Check::Alone);
}

void CTrimoutDlg::OnAutomatic() {
  if (!services_.automatic || !menu || menu->m_boardIndex == -1) return;
  // Asked now: the run must not stop for them.
  if (records_) records_->AskDetails(window_);
  services_.automatic(*this);
}

void CTrimoutDlg::OnReport() {
  if (records_ && menu && menu->m_boardIndex != -1) records_->Report(menu->m_boardIndex, window_);
}

}  // namespace kelm
