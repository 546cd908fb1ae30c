#pragma once
// The engine of an automatic calibration, the same for both programs. It
// plays the operator of a wizard through the pilot toolkit: the program's
// sequence (IAutoSequence) says what to click and when, the engine owns the
// bench instruments and asks them one request at a time off the UI thread,
// answers the wizard's boxes and file dialogs by the run's policy, shows
// progress, and ends every run the same way: on Stop, an instrument error,
// a board error or a failed point the sequence puts the board's constants
// back through the wizard's own restore path, the source's output goes off,
// and Finished is told once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoPlan.h"
#include "common/device/CCalMenu.h"
#include "instruments/BenchInstruments.h"
#include "instruments/InstrumentSettings.h"
#include "instruments/ScpiSession.h"
#include "platform/Clock.h"
#include "records/RecordServices.h"
#include "records/Uncertainty.h"

namespace kelm {
class CTriminDlg;
}

namespace kelm::autocal {

// The hidden window each run makes for itself to hear its requests' results.
inline constexpr int IDD_AUTO_RUN = 6119;
// Posted to it: an instrument request ended (wParam 1 done, 0 failed); a
// failure was noted on another thread.
inline constexpr unsigned WM_AUTO_REQUEST_DONE = WM_USER + 220;
inline constexpr unsigned WM_AUTO_CHECK = WM_USER + 221;

// What a run needs besides the plan and the wizard.
struct AutoBenchSetup {
  // [Source] and [Meter] of the bench settings file; a resource in the plan
  // takes the place of the file's. The meter's SettleMs is also the wait
  // between setting the source and measuring a point of the input wizard.
  instruments::InstrumentSettings settings;
  // Every settle time goes through it (a ManualClock in tests).
  IClock& clock;
  // Where a run's backups go; empty: the folder of the file the wizard's
  // Backup dialog proposes (the bench settings' backup folder).
  std::string backupFolder;
  // The wizard's records, told which instruments the run uses once they
  // have identified themselves; none when no records are kept.
  records::RecordServices* records = nullptr;
};

class AutoRun;

// The program's part of a run. Every call comes on the UI thread, except
// IsPointFailure, which may come on any.
class IAutoSequence {
 public:
  virtual ~IAutoSequence() = default;
  virtual bool NeedsSource() const = 0;
  virtual bool NeedsMeter() const = 0;
  // Checks the plan against the wizard before anything is touched; false
  // with `error` makes the run end with AutoOutcome::Usage.
  virtual bool Prepare(std::string& error) = 0;
  // Steps the progress bar counts (points, saves, as-left points).
  virtual int TotalSteps() const = 0;
  // What the plan calibrates, in order, as the run's lines name it.
  virtual std::vector<std::string> TargetNames() const = 0;
  // The instruments answer: the sequence starts driving the wizard.
  virtual void Begin() = 0;
  // A window of the program dealt with a command (msg WM_COMMAND, wParam the
  // id) or a message; a window was made from a template, or went.
  virtual void AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) = 0;
  virtual void WindowCreated(WindowId window, int templateId) = 0;
  virtual void WindowDestroyed(WindowId window) = 0;
  // The run is given up: put the board's constants back through the
  // wizard's own path (closing a check window of the run first) and call
  // AutoRun::BoardIsBack once they are (at once when nothing is pending).
  // AfterHandled keeps coming meanwhile.
  virtual void PutBoardBack() = 0;
  // A box of the wizard that means the point failed (not the bench or the
  // board): the run ends with AutoOutcome::PointFailed.
  virtual bool IsPointFailure(const std::string& boxText) const = 0;
  // The point under way, as far as it is known, once such a box has failed
  // it (UI thread); none when no point is.
  virtual std::optional<AutoPoint> PointUnderWay() const { return std::nullopt; }
};

class AutoRun final : private IPilotListener, private IWindowHandler {
 public:
  using Then = std::function<void()>;

  // `program` names the wizard in what the run says ("Trimin").
  AutoRun(AutoPilotToolkit& pilot, const AutoBenchSetup& setup, AutoPlan plan,
          std::string program, IAutoReport& report);
  ~AutoRun() override;
  AutoRun(const AutoRun&) = delete;
  AutoRun& operator=(const AutoRun&) = delete;

  // Engages the pilot, checks the plan, connects the instruments (off the
  // UI thread) and lets the sequence begin. The sequence outlives the run.
  void Start(IAutoSequence& sequence);
  // The operator's Stop: the request in flight ends first (a settle wait or
  // a series of readings at once, a command within its instrument's
  // timeout), then the board is put back.
  void Stop();
  bool Finished() const { return finished_; }
  AutoOutcome Outcome() const { return outcome_; }
  // For a run without a window of its own: the toolkit's modal loop on the
  // run's hidden window until the run has finished.
  AutoOutcome RunToEnd();
  // The hidden window of the run (its results arrive there).
  WindowId Window() const { return window_; }

  // --- for the sequence ---------------------------------------------------
  IToolkit& Toolkit() { return pilot_; }
  const AutoPlan& Plan() const { return plan_; }
  const AutoBenchSetup& Setup() const { return setup_; }
  // Source to `volts`, its output on (once), then the settle time; `then`
  // on the UI thread when it went through. A failure ends the run.
  void SetSource(double volts, Then then);
  // One meter value (its own settle time and averaging); a failure ends the run.
  void ReadMeter(std::function<void(double volts)> then);
  // The spread of the readings the last meter value averaged.
  records::ReadingSpread LastMeterSpread() const { return lastMeterSpread_; }
  // Any other request of the bench, run off the UI thread: false with
  // `error` set ends the run with AutoOutcome::BenchError.
  void Request(std::function<bool(std::string& error)> body, Then then);
  // WM_COMMAND with the control id, as a click the operator makes.
  void Click(WindowId window, int id);
  // One step behind, told with what was done, and the point it measured.
  void Step(const std::string& line, const std::optional<AutoPoint>& point = std::nullopt);
  // A point that failed: the run ends as `outcome` says, `why` tells it.
  void FailPoint(const AutoPoint& point, AutoOutcome outcome, const std::string& why);
  void Say(const std::string& line);
  // Ends the run as `outcome` says (the board put back); the first reason
  // given stays the summary.
  void Fail(AutoOutcome outcome, const std::string& why);
  // An as-left check failed, or left points conditional: the run goes on and
  // ends with AsLeftFailed, as a conditional point is not shown to pass.
  void NoteFailure(const std::string& what);
  // Every step done: the source goes off, Finished is told.
  void Complete();
  // The sequence put the board back after Fail or Stop.
  void BoardIsBack();
  bool Aborting() const { return aborting_; }
  // A bench instrument, for a Request body (off the UI thread).
  instruments::DcSource* Source() { return source_.get(); }
  instruments::DcVoltmeter* Meter() { return meter_.get(); }

 private:
  // IPilotListener.
  void AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) override;
  void WindowCreated(WindowId window, int templateId) override;
  void WindowDestroyed(WindowId window) override;
  int AnswerBox(const std::string& text, BoxButtons buttons, BoxIcon icon) override;
  std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) override;
  // IWindowHandler of the hidden window.
  bool OnInitDialog(WindowId self) override;
  // IDCANCEL to the hidden window is Stop: how a run without a window of
  // its own is stopped (by a signal).
  bool OnCommand(int id) override;
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnDestroy() override { windowGone_ = true; }

  void Connect();
  // What a session throws away, said with the run's other lines.
  instruments::ScpiSession::Log LogLine();
  // Why an instrument the sequence needs may not be used (past its own due
  // date, not allowed by the plan); empty when it may.
  std::string OverdueReferenceProblem(const IAutoSequence& sequence) const;
  void RequestDone(bool ok);
  // Acts on failures noted by the box policy; true when the run is ending.
  bool CheckNoted();
  // The way every ending run goes: the request in flight first, then the
  // board put back, then the source's output off.
  void ContinueAbort();
  void SourceOffAndFinish();
  // Off the UI thread, after the output-off failed with `error`: a new
  // connection tries it once more; false with `error` telling both.
  bool SourceOffAgain(std::string& error);
  void Finish();
  void Note(AutoOutcome outcome, const std::string& why);
  // A box or file dialog the policy answered, or a line an instrument's
  // session logged, told on the UI thread in the order they came.
  struct Answered {
    enum class Kind { Box, FileDialog, Logged };
    Kind kind;
    std::string line;
    std::string text;  // the box's text, or the dialog's title
    std::optional<BoxButtons> buttons;
    int answer = 0;
    std::optional<std::string> path;
  };
  void Tell(const Answered& answered);

  AutoPilotToolkit& pilot_;
  AutoBenchSetup setup_;
  AutoPlan plan_;
  std::string program_;
  IAutoReport& report_;
  IAutoSequence* sequence_ = nullptr;
  WindowId window_ = kNoWindow;
  bool windowGone_ = false;
  bool inModalLoop_ = false;

  // Heard by the settle waits and readings of the request in flight.
  instruments::StopRequest stop_;
  std::unique_ptr<instruments::ScpiSession> sourceSession_, meterSession_;
  std::unique_ptr<instruments::DcSource> source_;
  std::unique_ptr<instruments::DcVoltmeter> meter_;
  records::ReadingSpread lastMeterSpread_;
  bool outputOn_ = false;

  // The request in flight: its thread, what follows it, its error.
  std::unique_ptr<WorkerThread> worker_;
  Then then_;
  std::string requestError_;

  int done_ = 0;
  int total_ = 0;
  bool started_ = false;
  bool begun_ = false;  // the sequence was let begin
  bool aborting_ = false;
  bool putBackAsked_ = false;
  bool boardBack_ = false;
  bool finishing_ = false;
  bool finished_ = false;
  std::string asLeftFailure_;  // the first failed as-left check; empty: none
  AutoOutcome outcome_ = AutoOutcome::Passed;
  std::string summary_;

  // Noted by the box policy, on any thread; acted on by the UI thread.
  std::mutex noteMutex_;
  std::optional<AutoOutcome> noted_;
  std::string notedWhy_;
  std::vector<Answered> notedAnswers_;
  bool backupAsked_ = false;
  // The run is ending: the box policy answers nothing more with Yes.
  std::atomic<bool> ending_{false};
};

// --- what every sequence shares ----------------------------------------------

// What a sequence makes sure of before it touches its wizard: a board open,
// debug mode off, the board the plan names (a run without a window) the one
// open. False with `error`.
bool WizardCanRun(const std::string& program, const CCalMenu* menu, DeviceHandle driverHandle,
                  int debugMode, const AutoPlan& plan, std::string& error);
// The values of a plan's list of 0s and 1s (ranges, DACs) in order, once
// each, both when the list is empty; the first value that is neither, if any.
std::optional<int> ZeroOrOne(const std::vector<int>& asked, std::vector<int>& values);
// The ranges the plan asks for; false with `error` for a range that is neither.
bool PlannedRanges(const AutoPlan& plan, std::vector<int>& ranges, std::string& error);

// The last line of a check window's table, as the run's log shows it.
std::string LastLine(const std::string& text);
// The last row of a check window's table as a point: its first cell the
// label, its last the verdict ("PASS"), the cells between named by `names`
// in order (a cell with a decimal point is volts, any other whole codes).
AutoPoint CheckRowPoint(std::string target, std::string check, const std::string& table,
                        const std::vector<std::string>& names);

// A sequence run to its end with no window of its own (the toolkit's modal
// loop on the run's hidden window); the outcome.
template <typename Sequence, typename Wizard>
AutoOutcome RunSequence(Wizard& wizard, AutoPilotToolkit& pilot, const AutoBenchSetup& setup,
                        const AutoPlan& plan, const std::string& program, IAutoReport& report) {
  AutoRun run(pilot, setup, plan, program, report);
  Sequence sequence(wizard, run);
  run.Start(sequence);
  return run.RunToEnd();
}

// --- the input wizard --------------------------------------------------------

// Calibration > Automatic...: the run's window, modal over the wizard, with
// the instruments, ranges and gains, a progress bar and Stop.
void OpenTriminAutomatic(CTriminDlg& wizard, AutoPilotToolkit& pilot, const AutoBenchSetup& setup);

// The same run with no window of its own: runs until it has finished (the
// toolkit's modal loop on the run's hidden window) and returns the outcome.
AutoOutcome RunTriminAutomatic(CTriminDlg& wizard, AutoPilotToolkit& pilot,
                               const AutoBenchSetup& setup, const AutoPlan& plan,
                               IAutoReport& report);

}  // namespace kelm::autocal
