/*
 * Plays the wizard through its own windows as an event-driven state machine that does not block.
 * Prepare turns the plan into a list of targets and must succeed before Begin, because the phases
 * index that list. AfterHandled and WindowCreated record what has just happened in flags and then
 * call Advance, which either finds its wait unfinished and returns, or performs the current phase
 * and sets the next wait. While the check window is open AdvanceCheck takes over with phases of
 * its own, and once the run is aborting only AdvancePutBack moves anything.
 */
#include "autocal/TriminSequence.h"

#include <algorithm>
#include <cstdio>

#include "common/toolkit/Format.h"
#include "trimin/CTriminDlg.h"
#include "trimin/CVerifyDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm::autocal {
namespace {

// The voltage a point page asks for, as the technician reads it.
std::optional<double> PromptVolts(const std::string& prompt) {
  // The unit word is matched as spelled here, so "Apply 50 Milivolts" gives 0.05, while a prompt
  // without that word is taken as volts.
  double volts = 0.0;
  if (std::sscanf(prompt.c_str(), "Apply %lf", &volts) != 1) return std::nullopt;
  if (prompt.find("Milivolts") != std::string::npos) volts /= 1000.0;
  return volts;
}

// The voltage of the check window's point: "Point k of n: apply V volts ...".
std::optional<double> CheckVolts(const std::string& prompt) {
  // The point number and count are read only to reach the voltage: "Point 2 of 5: apply 2.5 volts"
  // gives 2.5. Text of another form converts fewer than three values and gives none.
  int k = 0, n = 0;
  double volts = 0.0;
  if (std::sscanf(prompt.c_str(), "Point %d of %d: apply %lf", &k, &n, &volts) != 3)
    return std::nullopt;
  return volts;
}

const char* PointName(int page) {
  return page == 1 ? "negative" : page == 2 ? "zero" : "positive";
}

}  // namespace

// The index in the result is the button's number, which Prepare stores in each target and Choose
// adds to IDC_GAIN1. Button 0 is offered even without a menu; the other three need both the board
// level and the model to fit.
std::vector<int> OfferedGains(const CTriminDlg& wizard) {
  const CCalMenu* menu = wizard.menu.get();
  const bool gains = menu != nullptr && wizard.boardInfo.boardLevel > 16 &&
                     menu->m_boardModel >= 7301 && menu->m_boardModel <= 7304;
  std::vector<int> offered{wizard.GainCode(0)};
  for (int button = 1; gains && button < 4; ++button) offered.push_back(wizard.GainCode(button));
  return offered;
}

// The run measures the as-left check itself: the wizard runs it without asking.
TriminSequence::TriminSequence(CTriminDlg& wizard, AutoRun& run) : wizard_(wizard), run_(run) {
  wizard_.SetPlayedByRun(true);
}

// Touches the wizard, so the wizard must outlive the sequence.
TriminSequence::~TriminSequence() { wizard_.SetPlayedByRun(false); }

// Builds targets_ range by range and, within a range, in button order whatever the order of the
// plan's gains. Gain 1 thus comes before the gains that depend on its table. On false, error holds
// the reason.
bool TriminSequence::Prepare(std::string& error) {
  const AutoPlan& plan = run_.Plan();
  std::vector<int> ranges;
  if (!WizardCanRun("Trimin", wizard_.Menu(), wizard_.driverHandle, wizard_.debugMode, plan, error) ||
      !PlannedRanges(plan, ranges, error))
    return false;
  const std::vector<int> offered = OfferedGains(wizard_);
  std::string offeredText;
  for (int g : offered) offeredText += (offeredText.empty() ? "" : ", ") + std::to_string(g);
  // An empty gain list passes here and means every offered gain in the loop below.
  for (int gain : plan.gains) {
    if (std::find(offered.begin(), offered.end(), gain) == offered.end()) {
      error = Format("Gain %d is not a gain of this board (%s)", gain, offeredText.c_str());
      return false;
    }
  }
  targets_.clear();
  for (int range : ranges) {
    for (int button = 0; button < static_cast<int>(offered.size()); ++button) {
      const int gain = offered[static_cast<std::size_t>(button)];
      if (!plan.gains.empty() && std::find(plan.gains.begin(), plan.gains.end(), gain) == plan.gains.end())
        continue;
      targets_.push_back({range, button, gain});
    }
    // A higher gain needs a gain-1 table that is either there already or made earlier in this run.
    // A plan with only a higher gain on an uncalibrated range is therefore refused before anything
    // is clicked.
    const bool calibrated = (range ? wizard_.unipolarCalibrated : wizard_.bipolarCalibrated) != 0;
    const bool withGain1 = std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) {
      return t.unipolar == range && t.gainButton == 0;
    });
    const bool higher = std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) {
      return t.unipolar == range && t.gainButton != 0;
    });
    if (higher && !withGain1 && !calibrated) {
      error = Format("The %s range holds no gain-1 table yet: its other gains need gain 1 first",
                     range ? "unipolar" : "bipolar");
      return false;
    }
  }
  if (targets_.empty()) {
    error = "Nothing to calibrate";
    return false;
  }
  return true;
}

// Must agree with the run_.Step calls: one per point, one for the save and one per row of the
// as-left check. A bipolar target with records counts 3 + 1 + 5 = 9, a unipolar one 2 + 1 + 3 = 6.
int TriminSequence::TotalSteps() const {
  int total = 0;
  for (const Target& t : targets_) {
    total += (t.unipolar ? 2 : 3) + 1;
    if (wizard_.KeepsRecords()) total += t.unipolar ? 3 : 5;
  }
  return total;
}

std::vector<std::string> TriminSequence::TargetNames() const {
  std::vector<std::string> names;
  for (const Target& t : targets_) names.push_back(TargetName(t));
  return names;
}

bool TriminSequence::IsPointFailure(const std::string& boxText) const {
  return boxText == "Voltage out of range";
}

// Gives a point only between reading its prompt and handling its result, when pointVolts_ belongs
// to the page. It is marked as not passed because no verdict has been taken yet.
std::optional<AutoPoint> TriminSequence::PointUnderWay() const {
  const int page = wizard_.page;
  if ((phase_ != Phase::Sourcing && phase_ != Phase::Measuring) || page < 1 || page > 3) return std::nullopt;
  return AutoPoint{TargetName(targets_[current_]), "calibration", PointName(page), {{"appliedVolts", pointVolts_}},
                   false};
}

std::string TriminSequence::TargetName(const Target& t) const {
  return Format("%s, gain %d", t.unipolar ? "Unipolar" : "Bipolar", t.gain);
}

int TriminSequence::Status(int page) const {
  return page == 1 ? wizard_.statusNegative : page == 2 ? wizard_.statusZero : wizard_.statusPositive;
}

bool TriminSequence::Idle() const {
  // No block or live worker, and no command deferred for one: a worker that
  // has stopped may still have its deferred command to run.
  std::lock_guard guard(wizard_.lock);
  return wizard_.workerState == 0 && wizard_.pendingCommand == kDeferNone;
}

// The phase changes at once, but its case in Advance runs only when ready gives true. Handlers
// that test phase_ therefore already see the new phase during the wait. There is one wait at a
// time; a second call replaces the first.
void TriminSequence::WaitFor(std::function<bool()> ready, Phase then) {
  ready_ = std::move(ready);
  phase_ = then;
}

// ---------------------------------------------------------------- events

void TriminSequence::Begin() {
  phase_ = Phase::ToSettings;
  Advance();
}

void TriminSequence::NextDuringTheBlock(unsigned handledMsg, std::uintptr_t wParam) {
  if (phase_ != Phase::Measuring || measured_ || nextDeferred_) return;
  // The point's block starts with Calibrate, or after the as-found block
  // the wizard takes first when it keeps records.
  const bool started = wizard_.KeepsRecords() ? handledMsg == WM_AS_FOUND_DONE
                                              : handledMsg == WM_COMMAND && wParam == IDC_CALIBRATE;
  // If the wizard is idle there is no block for Next to wait behind, so the Measuring phase clicks
  // Next itself after the verdict.
  if (!started || Idle()) return;
  nextDeferred_ = true;
  run_.Click(wizard_.Window(), IDC_NEXT);
}

// The flags are set before Advance, whose waits read them. measured_ also comes before
// NextDuringTheBlock, so the message that ends a block cannot send Next as if the block were still
// running.
void TriminSequence::AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) {
  if (window == wizard_.Window()) {
    if (msg == WM_MEASUREMENT_DONE) measured_ = true;
    NextDuringTheBlock(msg, wParam);
    if (msg == WM_BRD_CHANGED) {
      boardChangePending_ = false;
      // Deferred while a block or the live worker runs: it opens the board
      // once that has stopped.
      boardChangeDeferred_ = !Idle();
    }
    // The same button measures a point and saves on the results page; the phase tells the two
    // apart.
    if (msg == WM_COMMAND && wParam == IDC_CALIBRATE && phase_ == Phase::Saving) saveHandled_ = true;
    if (msg == WM_COMMAND && wParam == IDC_PREVIOUS) previousPending_ = false;
  } else if (window == check_ && msg == WM_VERIFY_BLOCK_DONE) {
    checkBlockDone_ = true;
  }
  Advance();
}

void TriminSequence::WindowCreated(WindowId window, int templateId) {
  if (templateId != IDD_VERIFY || phase_ != Phase::Saving) return;
  check_ = window;
  checkPhase_ = Check::Prompt;
  // The check window opens once the save went through.
  if (!saveTold_) {
    // Telling the save here puts it ahead of the check's rows, and the flag keeps the Saving phase
    // from counting it twice.
    saveTold_ = true;
    run_.Step(TargetName(targets_[current_]) + ": saved");
  }
  run_.Say("As-left check: " + run_.Toolkit().GetControlText(window, IDC_VERIFY_PROMPT));
  // Its modal loop runs once this returns: the first point is set from there.
  Advance();
}

void TriminSequence::WindowDestroyed(WindowId window) {
  if (window == check_) check_ = kNoWindow;
}

void TriminSequence::PutBoardBack() {
  puttingBack_ = true;
  ready_ = nullptr;
  AdvancePutBack();
}

// ---------------------------------------------------------------- driving

void TriminSequence::Advance() {
  // The order of these tests matters: an abort overrides all waits, and an open check window holds
  // back the wizard's own phases.
  if (run_.Aborting()) {
    if (puttingBack_) AdvancePutBack();
    return;
  }
  if (check_ != kNoWindow) {
    AdvanceCheck();
    return;
  }
  if (ready_) {
    if (!ready_()) return;
    // Cleared before the switch, since the phase about to run may set a new wait.
    ready_ = nullptr;
  }
  IToolkit& tk = run_.Toolkit();
  const WindowId w = wizard_.Window();
  switch (phase_) {
    case Phase::ToSettings:
      if (wizard_.page == 0) {
        phase_ = Phase::Choose;
        Advance();
        return;
      }
      run_.Click(w, IDC_PREVIOUS);
      // Goes back one page per round: the wait ends on any page change and returns to this phase
      // until page 0 is reached.
      WaitFor([this, from = wizard_.page] { return wizard_.page != from && Idle(); }, Phase::ToSettings);
      return;

    case Phase::Choose: {
      const Target& t = targets_[current_];
      // Asked just before the choice, not in Prepare, because an earlier target of this run may
      // have made the gain-1 table.
      if (!wizard_.GainSelectable(t.unipolar, t.gainButton)) {
        run_.Fail(AutoOutcome::BenchError,
                  "Trimin does not offer " + TargetName(t) + " (no gain-1 table of the range)");
        return;
      }
      run_.Say(TargetName(t));
      run_.Click(w, t.unipolar ? IDC_UNIPOLAR : IDC_BIPOLAR);
      run_.Click(w, IDC_GAIN1 + t.gainButton);
      run_.Click(w, IDC_NEXT);
      // Unipolar has no negative point, so it starts at page 2 and takes pages 2 and 3; bipolar
      // takes 1, 2 and 3.
      const int first = t.unipolar ? 2 : 1;
      WaitFor([this, first] { return wizard_.page == first && Idle(); }, Phase::Point);
      return;
    }

    case Phase::Point: {
      const std::string prompt = tk.GetControlText(w, IDC_TOP_LABEL);
      const std::optional<double> volts = PromptVolts(prompt);
      if (!volts) {
        run_.Fail(AutoOutcome::BenchError, "Trimin: no voltage in the prompt \"" + prompt + "\"");
        return;
      }
      phase_ = Phase::Sourcing;
      pointVolts_ = *volts;
      run_.SetSource(*volts, [this, w] {
        // Reset before the click so that an earlier block's end is not taken for this one's.
        measured_ = false;
        nextDeferred_ = false;
        measuredPage_ = wizard_.page;
        run_.Click(w, IDC_CALIBRATE);
        WaitFor([this] { return measured_; }, Phase::Measuring);
      });
      return;
    }

    case Phase::Measuring: {
      // A deferred Next may already have turned the page, so wizard_.page could name the following
      // point here.
      const int page = measuredPage_;
      const Target& t = targets_[current_];
      const int error = page == 1 ? wizard_.errorNegative : page == 2 ? wizard_.errorZero : wizard_.errorPositive;
      const std::string what =
          Format("%s: %s point, offset %d codes", TargetName(t).c_str(), PointName(page), error);
      const AutoPoint point{TargetName(t), "calibration", PointName(page),
                            {{"appliedVolts", pointVolts_}, {"offsetCodes", error}}, Status(page) == kPassed};
      if (!point.pass) {
        run_.FailPoint(point, AutoOutcome::PointFailed, what + ": FAILED");
        return;
      }
      run_.Step(what + ": PASSED", point);
      if (!nextDeferred_) run_.Click(w, IDC_NEXT);
      // Page 4 is the results page, reached after the positive point on page 3.
      const int next = page + 1;
      WaitFor([this, next] { return wizard_.page == next && Idle(); },
              next == 4 ? Phase::Save : Phase::Point);
      // Gone already, with no click of ours still to be handled.
      if (nextDeferred_) Advance();
      return;
    }

    case Phase::Save:
      saveHandled_ = false;
      saveTold_ = false;
      run_.Click(w, IDC_CALIBRATE);
      WaitFor([this] { return saveHandled_; }, Phase::Saving);
      return;

    case Phase::Saving: {
      const Target t = targets_[current_];
      // The save counts only if the wizard is back on the settings page with no restore pending.
      // Choose can then start the next target directly.
      if (wizard_.page != 0 || wizard_.restorePending != 0) {
        run_.Fail(AutoOutcome::BenchError, "Trimin: " + TargetName(t) + " was not saved");
        return;
      }
      if (!saveTold_) {
        saveTold_ = true;
        run_.Step(TargetName(t) + ": saved");
      }
      if (++current_ == targets_.size()) {
        phase_ = Phase::Done;
        run_.Complete();
        return;
      }
      phase_ = Phase::Choose;
      Advance();
      return;
    }

    case Phase::Sourcing:
    case Phase::Done:
      return;
  }
}

// Goes round Prompt, Sourcing and Measuring once per point, until the prompt reads "Verification
// complete".
void TriminSequence::AdvanceCheck() {
  IToolkit& tk = run_.Toolkit();
  switch (checkPhase_) {
    case Check::Prompt: {
      const std::string prompt = tk.GetControlText(check_, IDC_VERIFY_PROMPT);
      if (prompt == "Verification complete") {
        const std::string verdict = tk.GetControlText(check_, IDC_VERIFY_VERDICT);
        const std::string what = TargetName(targets_[current_]) + ": as left " + verdict;
        if (verdict == "Verification PASSED")
          run_.Say(what);
        else
          run_.NoteFailure(what);
        // Either verdict closes the window; the Closing phase keeps later messages from clicking
        // again.
        checkPhase_ = Check::Closing;
        run_.Click(check_, IDOK);
        return;
      }
      const std::optional<double> volts = CheckVolts(prompt);
      if (!volts) {
        run_.Fail(AutoOutcome::BenchError, "Trimin: no voltage in the check's prompt \"" + prompt + "\"");
        return;
      }
      checkPhase_ = Check::Sourcing;
      run_.SetSource(*volts, [this] {
        // The window may have closed while the source was being set.
        if (check_ == kNoWindow) return;
        checkBlockDone_ = false;
        checkPhase_ = Check::Measuring;
        run_.Click(check_, IDC_VERIFY_MEASURE);
      });
      return;
    }
    case Check::Measuring: {
      if (!checkBlockDone_) return;
      const std::string target = TargetName(targets_[current_]);
      const std::string table = tk.GetControlText(check_, IDC_VERIFY_TABLE);
      run_.Step(target + ": as left " + LastLine(table),
                CheckRowPoint(target, "as-left", table, {"appliedVolts", "expectedCode", "measuredCode", "errorCodes"}));
      checkPhase_ = Check::Prompt;
      AdvanceCheck();
      return;
    }
    case Check::Sourcing:
    case Check::Closing:
      return;
  }
}

// Entered again after each handled message until the board is back, so the pending flags keep it
// from repeating a click or post that is still unhandled.
void TriminSequence::AdvancePutBack() {
  // A check window first: it closes once its block in flight is in.
  if (check_ != kNoWindow) {
    // Clicks once at first and once more when a block comes in, in case the first click met a
    // block in flight.
    if (!checkClosePosted_ || checkBlockDone_) {
      checkClosePosted_ = true;
      checkBlockDone_ = false;
      run_.Click(check_, IDOK);
    }
    return;
  }
  if (wizard_.restorePending == 0 && Idle()) {
    // Back on the settings page, as the technician would leave it (a Next
    // deferred before the board change may have run after it).
    if (wizard_.page != 0) {
      if (!previousPending_) {
        previousPending_ = true;
        run_.Click(wizard_.Window(), IDC_PREVIOUS);
      }
      return;
    }
    puttingBack_ = false;
    run_.BoardIsBack();
    return;
  }
  // The board change's path: the stored constants go back into RAM and the
  // board opens again on the settings page, after a block or the live
  // worker in flight.
  if (!boardChangePending_ && (Idle() || !boardChangeDeferred_)) {
    boardChangePending_ = true;
    run_.Toolkit().PostMessage(wizard_.Window(), WM_BRD_CHANGED, 0, 0);
  }
}

}  // namespace kelm::autocal
