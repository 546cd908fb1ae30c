#include "autocal/TrimoutAutomatic.h"

#include <algorithm>
#include <cstdint>

#include "autocal/CAutoCalDlg.h"
#include "common/device/CalibrationImage.h"
#include "common/toolkit/Format.h"
#include "trimout/COutputCheckDlg.h"
#include "trimout/CTrimoutDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm::autocal {
namespace {

using namespace trimout;

// Readings at one point at most: a sound output needs two or three.
constexpr int kMaxReadingsPerPoint = 16;

// Step 1 is the negative point, which a unipolar range does not have, so that range begins with
// the zero point at step 2.
int FirstStep(int unipolar) { return unipolar == 1 ? 2 : 1; }

}  // namespace

// The run reads the checks from the meter: the wizard runs them without asking.
TrimoutSequence::TrimoutSequence(CTrimoutDlg& wizard, AutoRun& run) : wizard_(wizard), run_(run) {
  wizard_.SetPlayedByRun(true);
}

TrimoutSequence::~TrimoutSequence() { wizard_.SetPlayedByRun(false); }

bool TrimoutSequence::Prepare(std::string& error) {
  const AutoPlan& plan = run_.Plan();
  if (!WizardCanRun("Trimout", wizard_.Menu(), wizard_.driverHandle, wizard_.debugMode, plan, error))
    return false;
  // Gains are refused rather than ignored, so that a plan meant for the input wizard does not
  // start calibrating outputs.
  if (!plan.gains.empty()) {
    error = "Trimout calibrates the outputs: give DACs, not gains";
    return false;
  }
  std::vector<int> dacs, ranges;
  if (const std::optional<int> bad = ZeroOrOne(plan.dacs, dacs)) {
    error = Format("DAC %d: The DACs are 0 and 1", *bad);
    return false;
  }
  if (!PlannedRanges(plan, ranges, error)) return false;
  targets_.clear();
  // All ranges of one DAC come before the next DAC: DACs {0, 1} with ranges {0, 1} give (0,0),
  // (0,1), (1,0), (1,1).
  for (int dac : dacs)
    for (int unipolar : ranges) targets_.push_back({dac, unipolar});
  return true;
}

int TrimoutSequence::TotalSteps() const {
  int total = 0;
  for (const Target& t : targets_) {
    // This has to agree with the Step calls. Bipolar without records is 3 + 1 = 4; with records 3
    // as found and 5 as left are added, making 12. Unipolar is 2 + 1 = 3, or 2 + 3 more, making 8.
    const int points = t.unipolar == 1 ? 2 : 3;
    total += points + 1;  // the points and the save
    // As found at the points, as left at the points and between them.
    if (wizard_.KeepsRecords()) total += points + 2 * points - 1;
  }
  return total;
}

int TrimoutSequence::BoardIndex() const {
  const CCalMenu* menu = wizard_.Menu();
  return menu != nullptr ? menu->m_boardIndex : -1;
}

std::vector<std::string> TrimoutSequence::TargetNames() const {
  std::vector<std::string> names;
  for (const Target& t : targets_) names.push_back(TargetName(t));
  return names;
}

std::string TrimoutSequence::TargetName(const Target& t) const {
  return Format("DAC %d, %s", t.dac, t.unipolar == 1 ? "Unipolar" : "Bipolar");
}

std::optional<OffsetSearchPoint::Known> TrimoutSequence::AsFound() const {
  const std::size_t index = static_cast<std::size_t>(wizard_.wizardStep - FirstStep(wizard_.unipolar));
  if (index >= asFound_.size()) return std::nullopt;
  // The stored table's entry of the point's code, as the DAC adds it: the
  // entry indexed by the code's top byte, a signed number of codes, the sum
  // within the range's codes.
  const int code = wizard_.pointBaseCode;
  const int entry = static_cast<std::int8_t>(
      DacEntry(wizard_.image, wizard_.dacNumber, wizard_.unipolar, static_cast<std::uint16_t>(code) >> 8));
  const int driven = wizard_.unipolar == 1 ? std::clamp(code + entry, 0, 65535) : std::clamp(code + entry, -32768, 32767);
  return OffsetSearchPoint::Known{driven - code, asFound_[index]};
}

double TrimoutSequence::PointVolts() const {
  return static_cast<double>(static_cast<float>(wizard_.pointBaseCode) * wizard_.voltsPerBit);
}

std::string TrimoutSequence::PointName() const {
  return Format("%s at %f volts", TargetName().c_str(), PointVolts());
}

// ---------------------------------------------------------------- events

void TrimoutSequence::Begin() {
  phase_ = Phase::ToSettings;
  Advance();
}

void TrimoutSequence::AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) {
  // Window and control must both match the click last made by ClickAndWait, so another button's
  // message does not move the phase on.
  if (msg == WM_COMMAND && window == awaitedWindow_ && static_cast<int>(wParam) == awaitedId_)
    awaitedHandled_ = true;
  if (window == wizard_.Window() && msg == WM_BRD_CHANGED) {
    restartHandled_ = true;
    // A board change counts for putting the board back only once AdvancePutBack has posted one;
    // the restart at the beginning of a run is followed by restartHandled_ instead.
    if (boardChangePosted_) boardChangeHandled_ = true;
  }
  if (window == check_ && msg == WM_COMMAND && wParam == IDC_CHECK_RECORD) recorded_ = true;
  Advance();
}

void TrimoutSequence::WindowCreated(WindowId window, int templateId) {
  if (templateId != IDD_OUTPUT_CHECK) return;
  check_ = window;
  if (run_.Aborting()) {
    // A click posted before the run was given up opened it: it goes at once.
    checkPhase_ = Check::Closing;
    checkClosePosted_ = true;
    run_.Click(check_, IDOK);
    return;
  }
  checkPhase_ = Check::Prompt;
  // After a save the check is the as-left one; the as-found one comes with
  // the first point of a calibration.
  asLeft_ = phase_ == Phase::Saving;
  if (asLeft_) run_.Step(TargetName() + ": saved");
  run_.Say(TargetName() + (asLeft_ ? ": as-left check" : ": as-found check"));
  // Its modal loop runs once this returns: its first point is driven already.
  Advance();
}

void TrimoutSequence::WindowDestroyed(WindowId window) {
  if (window != check_) return;
  check_ = kNoWindow;
  // A check window that went before its verdict could not drive the output
  // (its box said why), unless the run closed it.
  if (checkPhase_ != Check::Closing && !run_.Aborting())
    run_.Fail(AutoOutcome::BenchError, TargetName() + ": the check window could not drive the output");
}

void TrimoutSequence::PutBoardBack() {
  puttingBack_ = true;
  AdvancePutBack();
}

// ---------------------------------------------------------------- driving

void TrimoutSequence::ClickAndWait(WindowId window, int id, Phase then) {
  // What was told just before may have given the run up (Stop).
  if (run_.Aborting()) return;
  // All of this is set before the click, because its handler may open a check window, and
  // WindowCreated reads the phase to tell as-left from as-found.
  awaitedWindow_ = window;
  awaitedId_ = id;
  awaitedHandled_ = false;
  phase_ = then;
  run_.Click(window, id);
}

void TrimoutSequence::Advance() {
  if (run_.Aborting()) {
    if (puttingBack_) AdvancePutBack();
    return;
  }
  if (check_ != kNoWindow) {
    AdvanceCheck();
    return;
  }
  IToolkit& tk = run_.Toolkit();
  switch (phase_) {
    case Phase::ToSettings:
      // A calibration left under way (or a wizard away from its settings
      // page) starts afresh: the restart puts its constants back.
      if (wizard_.wizardStep == 0 && wizard_.settingsPage.HasWindow() && wizard_.restorePending == 0) {
        phase_ = Phase::Choose;
        Advance();
        return;
      }
      restartHandled_ = false;
      phase_ = Phase::Restarting;
      tk.PostMessage(wizard_.Window(), WM_BRD_CHANGED, 0, 0);
      return;

    case Phase::Restarting:
      if (!restartHandled_) return;
      if (wizard_.wizardStep != 0 || !wizard_.settingsPage.HasWindow()) {
        run_.Fail(AutoOutcome::BenchError,
                  Format("Trimout could not open board %d: %s", BoardIndex(), wizard_.heading.c_str()));
        return;
      }
      phase_ = Phase::Choose;
      Advance();
      return;

    case Phase::Choose: {
      const Target t = targets_[current_];
      asFound_.clear();
      run_.Say(TargetName());
      phase_ = Phase::Choosing;
      awaitedWindow_ = kNoWindow;
      run_.Request(
          [this, dac = t.dac](std::string& error) {
            if (run_.Meter()->RouteToDac(dac)) return true;
            error = run_.Meter()->Error();
            return false;
          },
          [this, t] {
            // The radio buttons as the technician clicks them.
            IToolkit& toolkit = run_.Toolkit();
            const WindowId page = wizard_.settingsPage.Window();
            toolkit.SetCheck(page, IDC_DAC0, t.dac == 0);
            toolkit.SetCheck(page, IDC_DAC1, t.dac == 1);
            toolkit.SetCheck(page, IDC_BIPOLAR, t.unipolar == 0);
            toolkit.SetCheck(page, IDC_UNIPOLAR, t.unipolar == 1);
            ClickAndWait(wizard_.Window(), IDC_NEXT, Phase::Choosing);
          });
      return;
    }

    case Phase::Choosing: {
      if (awaitedWindow_ == kNoWindow || !awaitedHandled_) return;
      const Target& t = targets_[current_];
      if (wizard_.wizardStep != FirstStep(t.unipolar) || wizard_.dacNumber != t.dac ||
          wizard_.unipolar != t.unipolar) {
        run_.Fail(AutoOutcome::BenchError, "Trimout did not start the calibration of " + TargetName());
        return;
      }
      phase_ = Phase::Point;
      Advance();
      return;
    }

    case Phase::Point: {
      const int step = wizard_.wizardStep;
      OffsetSearchPoint point;
      point.targetVolts = static_cast<float>(wizard_.pointBaseCode) * wizard_.voltsPerBit;
      point.startOffset = step == 1 ? wizard_.offsetMinus10 : step == 2 ? wizard_.offsetZero : wizard_.offsetFullScale;
      point.lowestOffset = wizard_.adjustPage.LowestOffset();
      point.highestOffset = wizard_.adjustPage.HighestOffset();
      point.nominalVoltsPerCode = wizard_.voltsPerBit;
      point.maxReadings = kMaxReadingsPerPoint;
      point.known = AsFound();
      search_.emplace(point);
      phase_ = Phase::Searching;
      if (Drive(search_->First())) run_.ReadMeter([this](double volts) { Reading(volts); });
      return;
    }

    case Phase::Moving: {
      if (!awaitedHandled_) return;
      const int next = wizard_.wizardStep;
      if (next == 4) {
        ClickAndWait(wizard_.savePage.Window(), IDC_SAVE, Phase::Saving);
        return;
      }
      if (next < 1 || next > 3) {
        run_.Fail(AutoOutcome::BenchError, "Trimout left the calibration of " + TargetName());
        return;
      }
      phase_ = Phase::Point;
      Advance();
      return;
    }

    case Phase::Saving:
      if (!awaitedHandled_) return;
      if (wizard_.wizardStep != 0 || wizard_.restorePending != 0) {
        run_.Fail(AutoOutcome::BenchError, "Trimout: " + TargetName() + " was not saved");
        return;
      }
      if (!wizard_.KeepsRecords()) run_.Step(TargetName() + ": saved");
      if (++current_ == targets_.size()) {
        phase_ = Phase::Done;
        run_.Complete();
        return;
      }
      phase_ = Phase::Choose;
      Advance();
      return;

    case Phase::Searching:
    case Phase::Done:
      return;
  }
}

bool TrimoutSequence::Drive(int offset) {
  CDacAdjustPage& page = wizard_.adjustPage;
  // The slider runs opposite to the offset: with a limit of 100, offset +30 is position 70 and
  // offset -100 is position 200.
  const int position = page.sliderLimit - offset;
  // The page's handler is called directly with the two notices that end a drag. Nothing is queued,
  // so the result of the write can be tested on return.
  page.OnVScroll(IDC_SLIDER, SB_THUMBPOSITION, position);
  page.OnVScroll(IDC_SLIDER, SB_ENDSCROLL, position);
  // A failed write empties the offset texts (its box names the error).
  if (wizard_.offsetBitsText.empty()) {
    run_.Fail(AutoOutcome::BenchError,
              Format("%s: the output could not be driven to offset %+d", PointName().c_str(), offset));
    return false;
  }
  return true;
}

void TrimoutSequence::Reading(double volts) {
  // A reading may arrive after the run was given up; it must not move the output any more.
  if (run_.Aborting()) return;
  // Each pass takes one reading and drives at most one offset, until the search gives none. The
  // search holds the bound on readings, so the chain ends even on a restless meter.
  if (const std::optional<int> next = search_->Next(volts)) {
    if (Drive(*next)) run_.ReadMeter([this](double v) { Reading(v); });
    return;
  }
  PointFound();
}

void TrimoutSequence::PointFound() {
  const OffsetSearch& s = *search_;
  const int step = wizard_.wizardStep;
  AutoPoint point{TargetName(), "calibration", step == 1 ? "negative" : step == 2 ? "zero" : "positive",
                  {{"expectedVolts", PointVolts()},
                   {"offsetCodes", s.Offset()}, {"meterVolts", s.Reading()}, {"readings", s.Readings()}},
                  s.Result() != OffsetSearchResult::AtLimit};
  switch (s.Result()) {
    case OffsetSearchResult::NotFollowing:
      run_.Fail(AutoOutcome::BenchError,
                Format("%s: the meter does not follow DAC %d (%.3g V per code measured, %.3g expected): "
                       "is it routed to the DAC (RouteDac%d= of [Meter])?",
                       PointName().c_str(), targets_[current_].dac, s.Slope(),
                       static_cast<double>(wizard_.voltsPerBit), targets_[current_].dac));
      return;
    case OffsetSearchResult::AtLimit:
      Drive(s.Offset());
      run_.FailPoint(point, AutoOutcome::PointFailed,
                Format("%s: out of the slider's reach; its end, offset %+d, reads %+.6f V", PointName().c_str(),
                       s.Offset(), s.Reading()));
      return;
    case OffsetSearchResult::Nearest:
    case OffsetSearchResult::OutOfReadings:
    case OffsetSearchResult::Searching:
      break;
  }
  // The offset the wizard records is the one driven last.
  if (!Drive(s.Offset())) return;
  run_.Step(Format("%s: offset %+d codes, meter %+.6f V (%d readings)%s", PointName().c_str(), s.Offset(),
                   s.Reading(), s.Readings(),
                   s.Result() == OffsetSearchResult::OutOfReadings ? ", the nearest within the bound" : ""),
            point);
  ClickAndWait(wizard_.Window(), IDC_NEXT, Phase::Moving);
}

// ---------------------------------------------------------------- check windows

void TrimoutSequence::AdvanceCheck() {
  IToolkit& tk = run_.Toolkit();
  switch (checkPhase_) {
    case Check::Prompt: {
      if (tk.GetControlText(check_, IDC_CHECK_PROMPT) == "Verification complete") {
        const std::string verdict = tk.GetControlText(check_, IDC_CHECK_VERDICT);
        const std::string what = TargetName() + (asLeft_ ? ": as left " : ": as found ") + verdict;
        // As found, a board out of tolerance is why it is calibrated.
        if (asLeft_ && verdict != "Verification PASSED")
          run_.NoteFailure(what);
        else
          run_.Say(what);
        checkPhase_ = Check::Closing;
        run_.Click(check_, IDOK);
        return;
      }
      checkPhase_ = Check::Reading;
      run_.ReadMeter([this](double volts) {
        if (check_ == kNoWindow) return;
        if (!asLeft_) asFound_.push_back(volts);
        // The window takes one typed value: the records learn what it averages.
        if (records::BoardRecords* records = wizard_.Records()) records->NextReadingSpread(run_.LastMeterSpread());
        run_.Toolkit().SetControlText(check_, IDC_CHECK_READING, Format("%.9f", volts));
        recorded_ = false;
        checkPhase_ = Check::Recording;
        run_.Click(check_, IDC_CHECK_RECORD);
      });
      return;
    }
    case Check::Recording: {
      if (!recorded_) return;
      const std::string table = tk.GetControlText(check_, IDC_CHECK_TABLE);
      run_.Step(TargetName() + (asLeft_ ? ": as left " : ": as found ") + LastLine(table),
                CheckRowPoint(TargetName(), asLeft_ ? "as-left" : "as-found", table,
                              {"code", "expectedVolts", "meterVolts", "errorCodes"}));
      checkPhase_ = Check::Prompt;
      Advance();
      return;
    }
    case Check::Reading:
    case Check::Closing:
      return;
  }
}

void TrimoutSequence::AdvancePutBack() {
  // A check window first: the calibration it opened in goes on once it is
  // closed, and its own constants are put back below.
  if (check_ != kNoWindow) {
    // WindowCreated sets the same flag when it closes a window that opened late, so OK is clicked
    // only once.
    if (!checkClosePosted_) {
      checkClosePosted_ = true;
      checkPhase_ = Check::Closing;
      run_.Click(check_, IDOK);
    }
    return;
  }
  // Either there is nothing to restore, or the board change posted below has been handled. The
  // second ends the wait even if restorePending is still set, so the change is posted once and not
  // over and over.
  if (wizard_.restorePending == 0 || boardChangeHandled_) {
    puttingBack_ = false;
    run_.BoardIsBack();
    return;
  }
  // The board change's path: the stored constants go back into RAM and the
  // board opens again on the settings page.
  if (!boardChangePosted_) {
    boardChangePosted_ = true;
    run_.Toolkit().PostMessage(wizard_.Window(), WM_BRD_CHANGED, 0, 0);
  }
}

// ---------------------------------------------------------------- entry points

void OpenTrimoutAutomatic(CTrimoutDlg& wizard, AutoPilotToolkit& pilot, const AutoBenchSetup& setup) {
  AutoDialogSetup dialog;
  dialog.program = "Trimout";
  const CCalMenu* menu = wizard.Menu();
  dialog.caption = Format("Trimout: Automatic Calibration, Board %d", menu ? menu->m_boardIndex : -1);
  // The outputs are measured, not fed, so the window works with the meter and without a source.
  dialog.usesSource = false;
  dialog.usesMeter = true;
  dialog.choiceGroup = "DACs";
  // The second value of each pair is the DAC number, and choicesAreDacs marks the choices as DACs
  // rather than gains, which Prepare would refuse.
  dialog.choices = {{"DAC 0", 0}, {"DAC 1", 1}};
  dialog.choicesAreDacs = true;
  CAutoCalDlg window(pilot, wizard.Window(), setup, dialog, [&wizard](AutoRun& run) {
    return std::make_unique<TrimoutSequence>(wizard, run);
  });
  window.Run();
}

AutoOutcome RunTrimoutAutomatic(CTrimoutDlg& wizard, AutoPilotToolkit& pilot,
                                const AutoBenchSetup& setup, const AutoPlan& plan,
                                IAutoReport& report) {
  return RunSequence<TrimoutSequence>(wizard, pilot, setup, plan, "Trimout", report);
}

}  // namespace kelm::autocal
