// The measurement of one calibration point: the board made to read raw, one
// block taken off the UI thread, the offset checked and shown.

#include <cstdlib>

#include "common/toolkit/Format.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {

float CTriminDlg::VoltsPerCode() const { return voltsPerBitGain1 / static_cast<float>(acq.gain); }

int CTriminDlg::CheckOffset(const AcquisitionSetup& setup, int expected, int measured,
                            int& offset) const {
  offset = static_cast<std::int16_t>(expected) - static_cast<std::int16_t>(measured);
  const bool sixteenBit = setup.boardModel == 7303 || setup.boardModel == 7304;
  const int limit = (setup.gain != 1 || sixteenBit) ? 2047 : 127;
  return std::abs(offset) > limit ? -1 : 0;
}

void CTriminDlg::BuildHistogram(const std::int16_t* samples, int offset, int base) {
  if (menu->IsHighResolution() ? acq.gain > 10 : acq.gain == 1000) return;
  std::array<int, 9> counters{};
  const int base16 = static_cast<std::int16_t>(base);
  const int offset16 = static_cast<std::int16_t>(offset);
  for (std::size_t i = 0; i < stepSamples_.size(); ++i) {
    int k = samples[i] - base16 + offset16;
    if (k < 0 || k > 8) k = 8;
    ++counters[static_cast<std::size_t>(k)];
  }
  // Unipolar codes above 32767 are unsigned, but the zero point's bins start
  // below zero: a window that reaches zero from below keeps its signed codes,
  // so those bins show their negative voltages.
  const bool aroundZero = base16 < 0 && base16 + 7 >= 0;
  std::string text;
  for (int k = 0; k < 8; ++k) {
    const int code = acq.unipolar && !aroundZero
                         ? static_cast<int>(static_cast<std::uint16_t>(base + k))
                         : static_cast<int>(static_cast<std::int16_t>(base + k));
    text += Format(" %4.4f\t%5d\n", static_cast<double>(VoltsPerCode() * static_cast<float>(code)),
                   counters[static_cast<std::size_t>(k)]);
  }
  text += Format(" Out of Range  \t%5d", counters[8]);
  m_histogramText = text;
}

void CTriminDlg::MeasureStep() {
  if (RefuseUnreadBoard()) return;
  menu->DisableMenuBar();
  for (int id : {IDC_CALIBRATE, IDC_PREVIOUS, IDC_NEXT}) toolkit_.EnableControl(window_, id, false);
  if (DeferIfBusy(kDeferCalibrate)) return;

  acq.samples = stepSamples_.data();
  acq.sampleCount = static_cast<std::uint32_t>(stepSamples_.size());
  if (records_ && debugMode != 1) {
    // As found: the board read once as it stands, its stored constants in
    // force (put back first if an earlier point of this calibration made
    // them neutral), before its working correction is made neutral.
    if (restorePending == 1) constants_.RestoreConstants(ConstantsInputs(), image);
    StartStepBlock(WM_AS_FOUND_DONE);
    return;
  }
  MeasureBlock();
}

void CTriminDlg::MeasureBlock() {
  if (debugMode != 1) {
    restorePending = 1;
    mark_.Set();
    if (constants_.ClearWorkingConstants(ConstantsInputs(), image) != 0) {
      for (int id : {IDC_CALIBRATE, IDC_PREVIOUS, IDC_NEXT}) toolkit_.EnableControl(window_, id, true);
      menu->EnableMenuBar();
      return;
    }
  }
  StartStepBlock(WM_MEASUREMENT_DONE);
}

void CTriminDlg::StartStepBlock(unsigned doneMessage) {
  // The block takes a second or more: it is taken on its own thread so the
  // window stays alive. Until it is in, the step counts as busy, so any
  // command that arrives meanwhile (Exit, a board change) waits for it.
  {
    std::lock_guard guard(lock);
    workerState = 1;
  }
  AcquisitionSetup setup = acq;
  const bool simulate = debugMode == 1;
  measurement_ = toolkit_.StartWorker([this, setup, simulate, doneMessage]() mutable {
    const int result = simulate ? simulation_.SimulateBlock(setup)
                                : acquisition_.AcquireBlock(setup, window_);
    toolkit_.PostMessage(window_, doneMessage,
                         static_cast<std::uintptr_t>(static_cast<std::intptr_t>(result)), 0);
  });
}

int CTriminDlg::EndStepBlock() {
  measurement_.reset();
  std::lock_guard guard(lock);
  const int deferred = workerState == 2 ? pendingCommand : kDeferNone;
  pendingCommand = kDeferNone;
  workerState = 0;
  return deferred;
}

void CTriminDlg::FinishAsFound(int result) {
  const int deferred = EndStepBlock();
  // A command that came in during the block goes first, as it would after
  // the measurement: the step is given up, the page stays as it was.
  if (deferred != kDeferNone || result != 0) {
    for (int id : {IDC_CALIBRATE, IDC_PREVIOUS, IDC_NEXT}) toolkit_.EnableControl(window_, id, true);
    menu->EnableMenuBar();
    if (result != 0) {
      ShowBox(Format("Unable to make measurements\nError = %d", result));
      (page == 1 ? statusNegative : page == 2 ? statusZero : statusPositive) = kFailed;
      RefreshResults();
    }
    RunDeferred(deferred);
    return;
  }
  const int mean = AverageBlock(stepSamples_, acq.unipolar, acq.boardModel);
  const records::RecordPoint point = page == 1   ? records::kPointNegative
                                    : page == 2 ? records::kPointZero
                                                : records::kPointPositive;
  static constexpr const char* kLabels[] = {"negative", "zero", "positive"};
  const double volts = page == 1 ? NegativeTargetVolts() : page == 3 ? PositiveTargetVolts() : 0.0;
  const records::RecordRange range = CurrentRange();
  const double spreadVolts = BlockStandardDeviation(stepSamples_, acq.unipolar, acq.boardModel) * VoltsPerCode();
  records_->AsFound(range, point,
                    records_->Point(range, kLabels[point], volts, CodeValue(expectedCode), CodeValue(mean),
                                    VoltsPerCode(), std::nullopt, {spreadVolts, static_cast<int>(kBlockSamples)}));
  MeasureBlock();
}

void CTriminDlg::FinishMeasurement(int result) {
  const int deferred = EndStepBlock();

  restorePending = 1;
  toolkit_.EnableControl(window_, IDC_CALIBRATE, true);
  menu->EnableMenuBar();
  toolkit_.EnableControl(window_, IDC_PREVIOUS, true);
  toolkit_.EnableControl(window_, IDC_NEXT, true);

  int* status = page == 1 ? &statusNegative : page == 2 ? &statusZero : &statusPositive;
  int* error = page == 1 ? &errorNegative : page == 2 ? &errorZero : &errorPositive;
  int* code = page == 1 ? &codeNegative : page == 2 ? &codeZero : &codePositive;

  if (result != 0) {
    ShowBox(Format("Unable to make measurements\nError = %d", result));
    *status = kFailed;
    RefreshResults();
    RunDeferred(deferred);
    return;
  }

  const int mean = AverageBlock(stepSamples_, acq.unipolar, acq.boardModel);
  m_message1.SetColor(kBlack);
  m_message2.SetColor(kBlack);
  int offset = 0;
  const int r = CheckOffset(acq, expectedCode, mean, offset);
  {
    std::lock_guard guard(lock);
    liveOffset = offset;
  }
  *error = offset;
  *code = static_cast<std::int16_t>(mean) & sampleMask;

  const float v = VoltsPerCode();
  const int shownMean = acq.unipolar ? static_cast<int>(static_cast<std::uint16_t>(mean))
                                     : static_cast<int>(static_cast<std::int16_t>(mean));
  {
    std::lock_guard guard(lock);
    m_message1Text = Format("%4.6f", static_cast<double>(v * static_cast<float>(offset + shownMean)));
  }
  m_message2Text = Format("%4.6f", static_cast<double>(v * static_cast<float>(offset)));
  toolkit_.ShowControl(window_, IDC_MESSAGE1, true);
  toolkit_.ShowControl(window_, IDC_MESSAGE2, true);

  if (r == 0) {
    *status = kPassed;
    m_bottomText = page == 1   ? "\nClick Next to calibrate at 0.0000 volts"
                   : page == 2 ? "\nClick Next to calibrate at positive voltage"
                               : "\nClick Next to view/save calibration results";
    const int base = page == 2 ? -3 : static_cast<std::int16_t>(expectedCode - 3);
    BuildHistogram(stepSamples_.data(), offset, base);
    TransferTexts();
    RefreshResults();
    // A command that came in during the block runs instead of the live display.
    if (deferred == kDeferNone)
      StartWorker();
    else
      RunDeferred(deferred);
    return;
  }

  m_message1.SetColor(kDarkRed);
  m_message2.SetColor(kDarkRed);
  *status = kFailed;
  RefreshResults();
  ShowBox("Voltage out of range");
  m_bottomText = "\nOffset too large, calibration failed";
  m_histogramText.clear();
  TransferTexts();
  RefreshResults();
  RunDeferred(deferred);
}

}  // namespace kelm
