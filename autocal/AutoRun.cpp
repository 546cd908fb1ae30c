/*
 * Runs one automatic calibration in the operator's place while the wizard does its usual work.
 * Start checks the plan, engages the toolkit and connects the instruments; from then on the
 * sequence asks for source and meter requests, which run one at a time on a worker and come back
 * as messages to a hidden window. Boxes may be answered on another thread, so answers and the
 * failures they show are noted under a mutex and told later on the UI thread. An abort waits for
 * the request in flight, has the board's constants put back, switches the source off and then
 * finishes; a completed run skips the first two stages. The free functions at the end check that
 * the wizard is ready and read points from its result tables.
 */
#include "autocal/AutoRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "autocal/BackupName.h"
#include "common/toolkit/Format.h"
#include "records/DueDate.h"

namespace kelm::autocal {
namespace {

const DialogTemplate& HiddenTemplate() {
  static const DialogTemplate t{IDD_AUTO_RUN, "Automatic run", 10, 10, "MS Sans Serif", 8, 0, {}};
  return t;
}

// A box's text on one line, as the run's log shows it.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Knows the question by part of its wording. If the wizard's text changes, AnswerBox takes it for
// an unknown question and ends the run with a bench error.
bool IsBackupQuestion(const std::string& text) {
  return text.find("backup existing") != std::string::npos;
}

}  // namespace

AutoRun::AutoRun(AutoPilotToolkit& pilot, const AutoBenchSetup& setup, AutoPlan plan,
                 std::string program, IAutoReport& report)
    : pilot_(pilot),
      setup_(setup),
      plan_(std::move(plan)),
      program_(std::move(program)),
      report_(report) {}

// The worker goes first because its body uses the sessions, instruments and stop flag that are
// members of this object.
AutoRun::~AutoRun() {
  // The request in flight ends within its timeout; nothing it posts is
  // heard once the hidden window has gone.
  worker_.reset();
  if (pilot_.Engaged()) pilot_.Disengage();
  if (window_ != kNoWindow && !windowGone_) pilot_.Inner().DestroyWindow(window_);
  // A calibration by hand afterwards names the bench settings' instruments.
  if (setup_.records) setup_.records->instruments.clear();
}

bool AutoRun::OnCommand(int id) {
  if (id != IDCANCEL) return false;
  // Cancel asks for a stop and does not end the dialog itself; Finish does that once the board and
  // the source have been seen to.
  Stop();
  return true;
}

AutoOutcome AutoRun::RunToEnd() {
  // Start may already have finished the run, for instance over an unusable plan. Finish ends the
  // loop only when inModalLoop_ is set, so a loop entered after it would have nothing to end it.
  if (started_ && !finished_ && !windowGone_) {
    inModalLoop_ = true;
    pilot_.Inner().RunModalLoop(window_);
    inModalLoop_ = false;
  }
  return outcome_;
}

void AutoRun::Start(IAutoSequence& sequence) {
  if (started_) return;
  started_ = true;
  sequence_ = &sequence;
  // Made with the inner toolkit, so the run does not hear of its own window. OnInitDialog sets
  // window_ during this call, which is why the next line can use it.
  pilot_.Inner().CreateDialogWindow(HiddenTemplate(), *this, kNoWindow);
  pilot_.Inner().ShowWindow(window_, false);

  std::string error;
  const std::string& sourceResource =
      plan_.sourceResource.empty() ? setup_.settings.sourceResource : plan_.sourceResource;
  const std::string& meterResource =
      plan_.meterResource.empty() ? setup_.settings.meterResource : plan_.meterResource;
  if (sequence.NeedsSource() && sourceResource.empty())
    error = "No source instrument: give its resource (TCPIP::HOST::PORT::SOCKET or "
            "TCPIP::HOST::INSTR), or set Resource= in [Source] of the bench settings";
  else if (sequence.NeedsMeter() && meterResource.empty())
    error = "No meter instrument: give its resource (TCPIP::HOST::PORT::SOCKET or "
            "TCPIP::HOST::INSTR), or set Resource= in [Meter] of the bench settings";
  // A later check runs only while the earlier ones found nothing, so the first problem is the one
  // told.
  if (error.empty()) error = OverdueReferenceProblem(sequence);
  // Prepare may fail without giving a reason; the general text then keeps error from being empty,
  // which would let the run go on.
  if (error.empty() && !sequence.Prepare(error) && error.empty()) error = "The plan cannot be run";
  if (!error.empty()) {
    // Nothing was touched: there is nothing to put back.
    outcome_ = AutoOutcome::Usage;
    summary_ = error;
    report_.Problem(error);
    Finish();
    return;
  }
  // At least 1, so the progress bar has a length even for a sequence that counts no steps.
  total_ = std::max(1, sequence.TotalSteps());
  report_.Planned({program_, plan_.board, sequence.NeedsSource() ? sourceResource : std::string(),
                   sequence.NeedsMeter() ? meterResource : std::string(), plan_.reportPath,
                   sequence.TargetNames(), total_});
  report_.Progress(0, total_);
  // Engaged only after the plan has passed, so an unusable plan leaves the wizard's boxes to the
  // technician.
  pilot_.Engage(*this);
  Connect();
}

// Returns the text of the problem, or nothing when the plan allows overdue references or no
// records are kept. An instrument the sequence does not need is not judged.
std::string AutoRun::OverdueReferenceProblem(const IAutoSequence& sequence) const {
  if (!setup_.records || plan_.allowOverdueReference) return {};
  const records::WallTime now = setup_.records->wallClock.Now();
  struct Reference {
    const char* role;
    const char* name;
    bool needed;
  };
  for (const Reference& r : {Reference{"Source", "source", sequence.NeedsSource()},
                             Reference{"Meter", "meter", sequence.NeedsMeter()}}) {
    records::Instrument reference;
    // Only the due date is filled in; the instrument has not been connected yet, so its identity
    // is unknown.
    reference.calibrationDue = setup_.records->settings.DueOf(r.role);
    if (r.needed && records::IsOverdue(reference, now))
      return std::string("The ") + r.name + " is past its own calibration due date (" + reference.calibrationDue +
             ", CalibrationDue= in [" + r.role + "] of the bench settings): calibrate it, or give "
             "--allow-overdue-reference to run with it, which the record and the report then say";
  }
  return {};
}

void AutoRun::Connect() {
  const bool needSource = sequence_->NeedsSource();
  const bool needMeter = sequence_->NeedsMeter();
  const std::string sourceResource =
      plan_.sourceResource.empty() ? setup_.settings.sourceResource : plan_.sourceResource;
  const std::string meterResource =
      plan_.meterResource.empty() ? setup_.settings.meterResource : plan_.meterResource;
  Say("Connecting to the bench instruments");
  // The first function runs on the worker and the second on the UI thread after it succeeded. The
  // resources are captured by value because the locals are gone by the time the worker uses them.
  Request(
      [this, needSource, needMeter, sourceResource, meterResource](std::string& error) {
        using std::chrono::milliseconds;
        if (needSource) {
          sourceSession_ = instruments::ScpiSession::Connect(
              "source", sourceResource, milliseconds(setup_.settings.sourceTimeoutMs), error, LogLine());
          if (!sourceSession_) return false;
          // Kept as soon as it is connected: if the meter then fails, the abort finds source_ set
          // and still switches the output off.
          source_ = std::make_unique<instruments::DcSource>(*sourceSession_, setup_.settings.source);
        }
        if (needMeter) {
          meterSession_ = instruments::ScpiSession::Connect(
              "meter", meterResource, milliseconds(setup_.settings.meterTimeoutMs), error, LogLine());
          if (!meterSession_) return false;
          meter_ = std::make_unique<instruments::DcVoltmeter>(*meterSession_, setup_.settings.meter,
                                                              setup_.clock, stop_);
          if (!meter_->Configure()) {
            error = meter_->Error();
            return false;
          }
        }
        return true;
      },
      [this] {
        if (sourceSession_) Say("Source: " + sourceSession_->Identity());
        if (meterSession_) Say("Meter: " + meterSession_->Identity());
        if (setup_.records) {
          // Every record of the run names the instruments as they answered.
          std::vector<records::Instrument>& used = setup_.records->instruments;
          used.clear();
          if (sourceSession_)
            used.push_back(records::IdentifiedInstrument("Source", sourceSession_->Resource(), sourceSession_->Identity()));
          if (meterSession_)
            used.push_back(records::IdentifiedInstrument("Meter", meterSession_->Resource(), meterSession_->Identity()));
          for (records::Instrument& i : used) i.calibrationDue = setup_.records->settings.DueOf(i.role);
        }
        // Set before Begin, so that windows and messages Begin brings about already reach the
        // sequence.
        begun_ = true;
        sequence_->Begin();
      });
}

instruments::ScpiSession::Log AutoRun::LogLine() {
  // Sessions log from the worker, where the report must not be called. Lines therefore queue with
  // the box answers, in order, until CheckNoted or Finish tells them on the UI thread.
  return [this](const std::string& line) {
    std::lock_guard guard(noteMutex_);
    notedAnswers_.push_back({Answered::Kind::Logged, line, {}, std::nullopt, 0, std::nullopt});
  };
}

// ------------------------------------------------------------- requests

void AutoRun::Request(std::function<bool(std::string& error)> body, Then then) {
  if (worker_ || finished_) return;  // one at a time; a sequence never asks two
  then_ = std::move(then);
  // The worker leaves its error in requestError_ before it posts, and RequestDone reads it after
  // ending the worker, so the string needs no lock.
  worker_ = pilot_.Inner().StartWorker([this, body = std::move(body)] {
    std::string error;
    const bool ok = body(error);
    requestError_ = error;
    pilot_.Inner().PostMessage(window_, WM_AUTO_REQUEST_DONE, ok ? 1 : 0, 0);
  });
}

void AutoRun::SetSource(double volts, Then then) {
  // Decided on the UI thread before the flag changes: the first call also switches the output on,
  // later ones just change the voltage.
  const bool turnOn = !outputOn_;
  outputOn_ = true;  // from here the run turns it off, whatever the request's fate
  Request(
      [this, volts, turnOn](std::string& error) {
        // The voltage is set first, so the output does not come on at a value left from earlier.
        if (!source_->SetVoltage(volts) || (turnOn && !source_->OutputOn())) {
          error = source_->Error();
          return false;
        }
        // A stop ends the wait; the run then ends as the stop asks.
        stop_.Wait(setup_.clock, std::chrono::milliseconds(setup_.settings.meter.settleMs));
        return true;
      },
      std::move(then));
}

void AutoRun::ReadMeter(std::function<void(double volts)> then) {
  // Shared by the worker's function, which writes it, and the continuation, which reads it; both
  // outlive this call.
  auto reading = std::make_shared<double>(0.0);
  Request(
      [this, reading](std::string& error) {
        // Stopped, the reading is not used: the run ends as the stop asks.
        if (meter_->Measure(*reading) || stop_.Asked()) return true;
        error = meter_->Error();
        return false;
      },
      [this, reading, then = std::move(then)] {
        // The request's worker has ended: the meter is ours to read again.
        lastMeterSpread_ = {meter_->LastStandardDeviation(), meter_->ReadingsPerValue()};
        then(*reading);
      });
}

void AutoRun::RequestDone(bool ok) {
  // Worker and continuation are both cleared before anything else is called, because then() may
  // make the next request and Request refuses while worker_ is set.
  worker_.reset();
  Then then = std::move(then_);
  then_ = nullptr;
  // The request that ends while finishing is the one that switches the source off. The run
  // finishes whether or not it worked.
  if (finishing_) {
    if (!ok) Note(AutoOutcome::BenchError, "The source's output may still be on: " + requestError_);
    Finish();
    return;
  }
  if (!ok) Note(AutoOutcome::BenchError, requestError_);
  // Failures noted from boxes while the request ran count here too. In an abort the continuation
  // is dropped, so the sequence does not go on with the measurement.
  if (!ok || CheckNoted() || aborting_) {
    ContinueAbort();
    return;
  }
  if (then) then();
}

// ------------------------------------------------------- what the wizard does

void AutoRun::Click(WindowId window, int id) {
  // Posted, not sent: the wizard handles the click after the caller has returned.
  pilot_.Inner().PostMessage(window, WM_COMMAND, static_cast<std::uintptr_t>(id), 0);
}

void AutoRun::AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) {
  if (finished_) return;
  {
    // The backup question of one save is asked again only after its backup
    // failed; another save's is answered afresh.
    std::lock_guard guard(noteMutex_);
    backupAsked_ = false;
  }
  // The wizard's handler has returned, so a failure its boxes showed can be acted on now.
  if (CheckNoted()) ContinueAbort();
  // Asked again because ContinueAbort may have finished the run. During an abort the sequence
  // still hears the wizard, as it may need to while it puts the board back.
  if (!finished_ && begun_) sequence_->AfterHandled(window, msg, wParam);
}

void AutoRun::WindowCreated(WindowId window, int templateId) {
  if (!finished_ && begun_) sequence_->WindowCreated(window, templateId);
}

void AutoRun::WindowDestroyed(WindowId window) {
  if (!finished_ && begun_) sequence_->WindowDestroyed(window);
}

// ------------------------------------------------------------ box policy

int AutoRun::AnswerBox(const std::string& text, BoxButtons buttons, BoxIcon icon) {
  // May run on a thread other than the UI's, so it decides, notes and posts, and leaves reporting
  // and aborting to CheckNoted.
  int answer = IDOK;
  {
    std::lock_guard guard(noteMutex_);
    const std::string line = program_ + ": " + OneLine(text);
    auto note = [&](AutoOutcome outcome) {
      // The first cause is kept; boxes that follow it, or come while the run is ending, do not
      // replace it.
      if (noted_ || ending_) return;
      noted_ = outcome;
      notedWhy_ = line;
    };
    if (buttons == BoxButtons::Ok) {
      // Asked before the icon, so a failed point ends as PointFailed even if its box has a warning
      // icon. A box with neither sign is just acknowledged.
      if (sequence_->IsPointFailure(text))
        note(AutoOutcome::PointFailed);
      else if (icon == BoxIcon::Exclamation || icon == BoxIcon::Stop)
        note(AutoOutcome::BenchError);
    } else if (IsBackupQuestion(text) && !backupAsked_ && !noted_ && !ending_) {
      // The first question gets Yes. If it comes again before AfterHandled clears the flag, it
      // falls to the last branch: No or Cancel, and a bench error.
      backupAsked_ = true;
      answer = IDYES;
    } else {
      // A question the run has no answer for, or the backup question again
      // after its backup failed: nothing goes on, the run ends.
      note(AutoOutcome::BenchError);
      answer = buttons == BoxButtons::YesNo ? IDNO : IDCANCEL;
    }
    notedAnswers_.push_back({Answered::Kind::Box, line, text, buttons, answer, std::nullopt});
  }
  pilot_.Inner().PostMessage(window_, WM_AUTO_CHECK, 0, 0);
  return answer;
}

std::optional<std::string> AutoRun::AnswerFileDialog(const FileDialogRequest& request) {
  std::optional<std::string> answer;
  {
    std::lock_guard guard(noteMutex_);
    std::string error;
    // Only a dialog for saving gets a path, and only while nothing has gone wrong. Otherwise the
    // answer is none, which the wizard sees as Cancel.
    if (request.open || noted_ || ending_) {
      error = program_ + ": asked for a file to open (" + request.title + "), which the run does not give";
    } else {
      answer = NewBackupPath(request.initialName, setup_.backupFolder, error);
      if (answer)
        notedAnswers_.push_back(
            {Answered::Kind::FileDialog, "Backup of the stored constants: " + *answer, request.title,
             std::nullopt, 0, answer});
    }
    // A Cancel ends the run with the reason in error, unless a cause is already noted or the run
    // is ending anyway.
    if (!answer && !noted_ && !ending_) {
      noted_ = AutoOutcome::BenchError;
      notedWhy_ = error;
    }
  }
  pilot_.Inner().PostMessage(window_, WM_AUTO_CHECK, 0, 0);
  return answer;
}

// Tells what was queued, turns a noted failure into an abort, and returns whether the run is
// aborting, also when an earlier call began it. Callers then go on with ContinueAbort.
bool AutoRun::CheckNoted() {
  std::vector<Answered> answers;
  std::optional<AutoOutcome> noted;
  std::string why;
  {
    std::lock_guard guard(noteMutex_);
    // Taken out under the lock and told after it is released: a report may call Stop, which locks
    // the same mutex and would wait for itself.
    answers.swap(notedAnswers_);
    noted = noted_;
    why = notedWhy_;
    noted_.reset();
  }
  for (const Answered& answered : answers) Tell(answered);
  if (noted && *noted == AutoOutcome::PointFailed && begun_ && !aborting_)
    if (const std::optional<AutoPoint> point = sequence_->PointUnderWay())
      report_.Point(std::min(done_ + 1, total_), total_, *point);
  if (noted) Note(*noted, why);
  return aborting_;
}

void AutoRun::Tell(const Answered& a) {
  switch (a.kind) {
    case Answered::Kind::Box:
      // The buttons are set for the Box kind alone, so they must not be read in the other cases.
      report_.Answered(a.line, a.text, *a.buttons, a.answer);
      break;
    case Answered::Kind::FileDialog:
      report_.FileChosen(a.line, a.text, a.path);
      break;
    case Answered::Kind::Logged:
      report_.Say(a.line);
      break;
  }
}

// ------------------------------------------------------------ the hidden window

bool AutoRun::OnInitDialog(WindowId self) {
  window_ = self;
  return true;
}

std::intptr_t AutoRun::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) {
  // Messages posted before the end can still arrive after it; they are ignored.
  if (finished_) return 0;
  if (msg == WM_AUTO_REQUEST_DONE) {
    RequestDone(wParam != 0);
  } else if (msg == WM_AUTO_CHECK) {
    if (CheckNoted()) ContinueAbort();
  }
  return 0;
}

// ------------------------------------------------------------ progress and ends

void AutoRun::Step(const std::string& line, const std::optional<AutoPoint>& point) {
  done_ = std::min(done_ + 1, total_);
  report_.Step(done_, total_, line);
  if (point) report_.Point(done_, total_, *point);
}

void AutoRun::FailPoint(const AutoPoint& point, AutoOutcome outcome, const std::string& why) {
  if (finished_ || finishing_) return;
  // done_ is not advanced, because the step was not completed. The point is told before Fail gives
  // the reason.
  report_.Point(std::min(done_ + 1, total_), total_, point);
  Fail(outcome, why);
}

void AutoRun::Say(const std::string& line) { report_.Say(line); }

void AutoRun::Note(AutoOutcome outcome, const std::string& why) {
  // The summary follows the graver outcome, and a tie keeps the first reason. After a point
  // failure a bench error replaces the text; in the other order the bench error's text stays.
  if (summary_.empty() || GraverOutcome(outcome, outcome_) != outcome_) summary_ = why;
  outcome_ = GraverOutcome(outcome, outcome_);
  report_.Problem(why);
  aborting_ = true;
  ending_ = true;
  // Cuts short a wait for the source to settle or a reading in progress, so the abort need not sit
  // it out.
  stop_.Ask();
}

void AutoRun::Fail(AutoOutcome outcome, const std::string& why) {
  if (finished_ || finishing_) return;
  Note(outcome, why);
  ContinueAbort();
}

void AutoRun::Stop() {
  if (!started_ || finished_ || finishing_) return;
  // Acted on from the hidden window, never in the middle of what the
  // sequence is doing now (Stop may come from a report the run is telling).
  {
    std::lock_guard guard(noteMutex_);
    // A failure already noted is the real cause and is not overwritten by the stop.
    if (!noted_) {
      noted_ = AutoOutcome::BenchError;
      notedWhy_ = "Stopped by the operator";
    }
  }
  // Noted first: a wait that ends by the stop finds the run ending.
  stop_.Ask();
  pilot_.Inner().PostMessage(window_, WM_AUTO_CHECK, 0, 0);
}

void AutoRun::NoteFailure(const std::string& what) {
  // Does not abort: the constants are saved and the run goes on. Finish later names the first of
  // these failures and adjusts the outcome.
  if (asLeftFailure_.empty()) asLeftFailure_ = what;
  report_.Problem(what);
}

void AutoRun::ContinueAbort() {
  // Called again after requests, checks and failures. The flags let it move on by whichever stage
  // is due: wait for the worker, put the board back, then switch the source off.
  if (finished_ || finishing_) return;
  aborting_ = true;
  ending_ = true;
  if (worker_) return;  // its end comes back here
  if (boardBack_) {
    SourceOffAndFinish();
    return;
  }
  // Already asked for; the abort goes on when the sequence calls BoardIsBack.
  if (putBackAsked_) return;
  putBackAsked_ = true;
  // The sequence has not begun, so it has changed nothing on the board that would need putting
  // back.
  if (!begun_) {
    BoardIsBack();
    return;
  }
  Say("Putting the board's stored constants back");
  // The sequence must answer with BoardIsBack, now or later; without it the source stays on and
  // the run does not finish.
  sequence_->PutBoardBack();
}

void AutoRun::BoardIsBack() {
  if (boardBack_ || finished_) return;
  boardBack_ = true;
  SourceOffAndFinish();
}

void AutoRun::Complete() {
  // Once an abort has begun, its outcome and summary stand.
  if (aborting_ || finishing_ || finished_) return;
  summary_ = "Every point passed and was saved";
  SourceOffAndFinish();
}

void AutoRun::SourceOffAndFinish() {
  if (finishing_ || finished_) return;
  if (worker_) return;  // RequestDone comes back through ContinueAbort
  // Set before the request, so that RequestDone goes to Finish instead of back into the abort.
  finishing_ = true;
  ending_ = true;
  // No source was needed or none was connected, so there is no output to switch off.
  if (!source_) {
    Finish();
    return;
  }
  Request(
      [this](std::string& error) {
        if (source_->OutputOff()) return true;
        error = source_->Error();
        return SourceOffAgain(error);
      },
      nullptr);
}

bool AutoRun::SourceOffAgain(std::string& error) {
  // The source's connection may have broken while its output was on: one
  // new connection, within the source's timeout, to switch it off.
  std::string why;
  const std::unique_ptr<instruments::ScpiSession> again = instruments::ScpiSession::Connect(
      "source", sourceSession_->Resource(), std::chrono::milliseconds(setup_.settings.sourceTimeoutMs), why,
      LogLine());
  if (again && instruments::DcSource(*again, setup_.settings.source).OutputOff()) {
    LogLine()("The source's output could not be switched off (" + error + "); connected again, its output is off");
    return true;
  }
  // With a new connection the reason is that session's own error; without one it is what Connect
  // wrote to why.
  error += "; connecting again to switch it off failed too: " + (again ? again->Error() : why);
  return false;
}

void AutoRun::Finish() {
  if (finished_) return;
  finished_ = true;
  // Must come before the lock: Disengage waits for a box being answered on another thread, and
  // that answer needs noteMutex_.
  if (pilot_.Engaged()) pilot_.Disengage();
  {
    std::lock_guard guard(noteMutex_);
    // Told with the lock held, which works because finished_ is set and Stop returns before
    // locking.
    for (const Answered& answered : notedAnswers_) Tell(answered);
    notedAnswers_.clear();
  }
  // The bar is filled only for a run that was not aborted; an aborted one leaves it where it
  // stopped.
  if (!aborting_) report_.Progress(total_, total_);
  if (!asLeftFailure_.empty()) {
    // Saved constants stay whatever came after: the outcome says so.
    const std::string kept = "Saved, but an as-left point did not pass: the board holds the new constants (" +
                             asLeftFailure_ + ")";
    summary_ = aborting_ ? kept + "; then " + summary_ : kept;
    // An as-left failure followed by a bench error ends as BenchError with both texts in the
    // summary; followed by a point failure it ends as AsLeftFailed.
    outcome_ = GraverOutcome(outcome_, AutoOutcome::AsLeftFailed);
  } else if (outcome_ == AutoOutcome::PointFailed) {
    summary_ += " (the board's stored constants are back)";
  }
  report_.Finished(outcome_, summary_);
  if (inModalLoop_) pilot_.Inner().EndDialog(window_, static_cast<int>(outcome_));
}

AutoOutcome GraverOutcome(AutoOutcome a, AutoOutcome b) {
  // The rank is not the exit code: AsLeftFailed is code 4 but ranks below Usage (2) and BenchError
  // (3).
  const auto rank = [](AutoOutcome o) {
    switch (o) {
      case AutoOutcome::Passed: return 0;
      case AutoOutcome::PointFailed: return 1;
      case AutoOutcome::AsLeftFailed: return 2;
      case AutoOutcome::Usage: return 3;
      case AutoOutcome::BenchError: return 4;
    }
    return 4;
  };
  return rank(a) >= rank(b) ? a : b;
}

namespace {

// Why the board the command line names is not the one open, in the terms of
// a run without a window (it has no menus to choose from).
std::string NamedBoardProblem(const CCalMenu* menu, int board) {
  // Goes from the general to the particular, and the null test comes first because the later
  // questions use the menu.
  if (menu == nullptr || menu->m_conFile.empty())
    return Format("No configuration (.con) file lists board %d: name one with --con FILE", board);
  if (!menu->IsListed(board))
    return Format("Board %d is not in the configuration file %s", board, menu->m_conFile.c_str());
  if (menu->BoardTaken(board)) return Format("Board %d is in use by another program of the suite", board);
  return Format("Board %d could not be opened", board);
}

}  // namespace

bool WizardCanRun(const std::string& program, const CCalMenu* menu, DeviceHandle driverHandle,
                  int debugMode, const AutoPlan& plan, std::string& error) {
  const bool open = menu != nullptr && menu->m_boardIndex != -1 && driverHandle != INVALID_HANDLE_VALUE;
  // menu is read only when open is true, which includes that it is not null. With board 1 open, a
  // plan for board 3 is refused, while -1 accepts whichever board is open.
  if (plan.board >= 0 && (!open || plan.board != menu->m_boardIndex)) {
    error = NamedBoardProblem(menu, plan.board);
    return false;
  }
  if (!open) {
    error = "No board is open in " + program + ": choose one in the Board menu first";
    return false;
  }
  if (debugMode == 1) {
    error = "An automatic run measures the board itself: leave debug mode first";
    return false;
  }
  return true;
}

namespace {

// The last line of a table, its cells still apart.
std::string LastRow(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto start = text.rfind('\n', end);
  // For a single line, start is npos and end - start wraps to end + 1: "ab\n" has end 1, which
  // gives length 2. For "a\nb\n", end is 2 and start 1, which gives "b".
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

}  // namespace

std::string LastLine(const std::string& text) {
  std::string line = LastRow(text);
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

AutoPoint CheckRowPoint(std::string target, std::string check, const std::string& table,
                        const std::vector<std::string>& names) {
  AutoPoint point{std::move(target), std::move(check), {}, {}, false};
  const std::string row = LastRow(table);
  std::vector<std::string> cells;
  // Splits at tabs and keeps empty cells, so a cell's position still matches its name.
  for (std::size_t from = 0;;) {
    const std::size_t tab = row.find('\t', from);
    cells.push_back(row.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  // A row is a label, one cell per name and a verdict, so two names need four cells. A row of
  // another shape gives a point without label or values that has not passed.
  if (cells.size() != names.size() + 2) return point;
  point.label = cells.front();
  point.pass = cells.back() == "PASS";
  point.conditional = cells.back() == "CONDITIONAL";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& cell = cells[i + 1];
    // The decimal point decides the type: "2048" becomes an int, "4.9988" a double.
    if (cell.find('.') != std::string::npos)
      point.values.emplace_back(names[i], std::strtod(cell.c_str(), nullptr));
    else
      point.values.emplace_back(names[i], static_cast<int>(std::strtol(cell.c_str(), nullptr, 10)));
  }
  return point;
}

// Returns the first value that is neither 0 nor 1, or nothing when the list is good. An empty list
// gives 0 and 1; otherwise the asked order is kept and repeats are dropped, so 1, 0, 1 becomes 1,
// 0.
std::optional<int> ZeroOrOne(const std::vector<int>& asked, std::vector<int>& values) {
  values.clear();
  for (int v : asked.empty() ? std::vector<int>{0, 1} : asked) {
    if (v != 0 && v != 1) return v;
    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
  }
  return std::nullopt;
}

bool PlannedRanges(const AutoPlan& plan, std::vector<int>& ranges, std::string& error) {
  // On failure ranges may hold the values before the bad one, so callers should use it only after
  // true.
  if (const std::optional<int> bad = ZeroOrOne(plan.ranges, ranges)) {
    error = Format("Range %d is neither bipolar (0) nor unipolar (1)", *bad);
    return false;
  }
  return true;
}

}  // namespace kelm::autocal
