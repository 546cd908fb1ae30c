/*
 * Shows the modal window of an automatic calibration, turns its fields and ticked boxes into an
 * AutoPlan, and starts an AutoRun with a sequence made for it. The window is also the run's
 * report, so progress, log lines and the outcome come back to it while its modal loop runs.
 * running_ holds from Start until Finished and decides whether a click may start, stop or close.
 * After a run ends its objects stay until the next Start or the destructor.
 */
#include "autocal/CAutoCalDlg.h"

#include <array>

namespace kelm::autocal {
namespace {

constexpr std::uint32_t V = kVisible;
constexpr std::uint32_t T = kVisible | kTabStop;

// The four choice boxes must keep consecutive ids from IDC_AUTO_CHOICE1, because the loops below
// reach them by adding an index. Their captions and the group's title here are replaced when the
// window opens.
constexpr std::array kAutoCalControls = {
    ControlTemplate{IDC_AUTO_SOURCE_LABEL, ControlKind::Static, "&Source:", 10, 10, 40, 8, V},
    ControlTemplate{IDC_AUTO_SOURCE, ControlKind::Edit, "", 52, 8, 196, 12, T | kBorder,
                    IDC_AUTO_SOURCE_LABEL},
    ControlTemplate{IDC_AUTO_METER_LABEL, ControlKind::Static, "&Meter:", 10, 26, 40, 8, V},
    ControlTemplate{IDC_AUTO_METER, ControlKind::Edit, "", 52, 24, 196, 12, T | kBorder,
                    IDC_AUTO_METER_LABEL},
    ControlTemplate{IDC_AUTO_RANGE_GROUP, ControlKind::GroupBox, "Ranges", 10, 42, 80, 40, V},
    ControlTemplate{IDC_AUTO_BIPOLAR, ControlKind::CheckBox, "&Bipolar", 16, 54, 60, 10, T},
    ControlTemplate{IDC_AUTO_UNIPOLAR, ControlKind::CheckBox, "&Unipolar", 16, 66, 60, 10, T},
    ControlTemplate{IDC_AUTO_CHOICE_GROUP, ControlKind::GroupBox, "Gains", 100, 42, 148, 40, V},
    ControlTemplate{IDC_AUTO_CHOICE1, ControlKind::CheckBox, "1", 106, 58, 32, 10, T},
    ControlTemplate{IDC_AUTO_CHOICE1 + 1, ControlKind::CheckBox, "2", 141, 58, 32, 10, T},
    ControlTemplate{IDC_AUTO_CHOICE1 + 2, ControlKind::CheckBox, "4", 176, 58, 32, 10, T},
    ControlTemplate{IDC_AUTO_CHOICE1 + 3, ControlKind::CheckBox, "8", 211, 58, 32, 10, T},
    ControlTemplate{IDC_AUTO_PROGRESS, ControlKind::ProgressBar, "", 10, 90, 238, 10, V,
                    IDC_AUTO_STATUS},
    ControlTemplate{IDC_AUTO_STATUS, ControlKind::Static, "", 10, 104, 238, 8, V},
    ControlTemplate{IDC_AUTO_LOG, ControlKind::Static, "", 10, 116, 238, 60, V | kSunken},
    ControlTemplate{IDC_AUTO_START, ControlKind::DefaultPushButton, "S&tart", 88, 182, 50, 14, T},
    ControlTemplate{IDC_AUTO_STOP, ControlKind::PushButton, "St&op", 143, 182, 50, 14,
                    T | kDisabled},
    ControlTemplate{IDCANCEL, ControlKind::PushButton, "&Close", 198, 182, 50, 14, T},
};

// Lines of the run kept in the window's log.
constexpr std::size_t kLogLines = 7;

// Gives the words Finished puts before the summary, as in "Automatic calibration failed: ...". The
// empty string serves only a value outside the listed ones.
const char* OutcomeText(AutoOutcome outcome) {
  switch (outcome) {
    case AutoOutcome::Passed: return "passed";
    case AutoOutcome::PointFailed: return "failed";
    case AutoOutcome::Usage: return "not started";
    case AutoOutcome::BenchError: return "ended";
    case AutoOutcome::AsLeftFailed: return "saved, as-left check not passed";
  }
  return "";
}

}  // namespace

const DialogTemplate& AutoCalTemplate() {
  static const DialogTemplate t{IDD_AUTO_CAL, "Automatic Calibration", 258, 204, "MS Sans Serif", 8,
                                kSystemMenu, kAutoCalControls};
  return t;
}

CAutoCalDlg::CAutoCalDlg(AutoPilotToolkit& pilot, WindowId parent, const AutoBenchSetup& setup,
                         AutoDialogSetup dialog, MakeSequence makeSequence)
    : pilot_(pilot),
      parent_(parent),
      setup_(setup),
      dialog_(std::move(dialog)),
      makeSequence_(std::move(makeSequence)) {}

// The sequence was made from *run_, so it goes first, while that run still exists. Start drops a
// previous pair in the same order.
CAutoCalDlg::~CAutoCalDlg() {
  sequence_.reset();
  run_.reset();
}

// The modal loop needs window_, which OnInitDialog sets, so the dialog has to be created first.
void CAutoCalDlg::Run() {
  pilot_.CreateDialogWindow(AutoCalTemplate(), *this, parent_);
  pilot_.RunModalLoop(window_);
}

bool CAutoCalDlg::OnInitDialog(WindowId self) {
  window_ = self;
  IToolkit& tk = pilot_;
  tk.SetWindowText(self, dialog_.caption);
  tk.SetControlText(self, IDC_AUTO_SOURCE, setup_.settings.sourceResource);
  tk.SetControlText(self, IDC_AUTO_METER, setup_.settings.meterResource);
  tk.SetControlText(self, IDC_AUTO_CHOICE_GROUP, dialog_.choiceGroup);
  // Each choice pairs a caption with the value that goes into the plan. With two choices the third
  // and fourth boxes are hidden; choices past kAutoChoices get no box.
  for (int i = 0; i < kAutoChoices; ++i) {
    const int id = IDC_AUTO_CHOICE1 + i;
    const bool offered = i < static_cast<int>(dialog_.choices.size());
    tk.ShowControl(self, id, offered);
    if (!offered) continue;
    tk.SetControlText(self, id, dialog_.choices[static_cast<std::size_t>(i)].first);
    tk.SetCheck(self, id, true);
  }
  tk.SetCheck(self, IDC_AUTO_BIPOLAR, true);
  tk.SetCheck(self, IDC_AUTO_UNIPOLAR, true);
  // A placeholder range until the first Progress call brings the run's real total.
  tk.SetRange(self, IDC_AUTO_PROGRESS, 0, 1, false);
  tk.SetPosition(self, IDC_AUTO_PROGRESS, 0, false);
  EnableSettings(true);
  Status("Choose what to calibrate, then click Start");
  return true;
}

bool CAutoCalDlg::OnCommand(int id) {
  switch (id) {
    case IDC_AUTO_START: Start(); return true;
    case IDC_AUTO_STOP:
      // run_ is null before the first Start, so the flag has to be tested before it is used.
      if (running_) run_->Stop();
      return true;
    case IDOK:
    case IDCANCEL: Close(); return true;
    default: return false;
  }
}

// Settings and Stop are enabled in opposition: true before and after a run, false during it. The
// source and meter fields also stay disabled when the dialog doesn't use that instrument. Close is
// left alone, so it works during a run too.
void CAutoCalDlg::EnableSettings(bool enable) {
  IToolkit& tk = pilot_;
  for (int id : {IDC_AUTO_SOURCE_LABEL, IDC_AUTO_SOURCE})
    tk.EnableControl(window_, id, enable && dialog_.usesSource);
  for (int id : {IDC_AUTO_METER_LABEL, IDC_AUTO_METER})
    tk.EnableControl(window_, id, enable && dialog_.usesMeter);
  for (int id : {IDC_AUTO_BIPOLAR, IDC_AUTO_UNIPOLAR, IDC_AUTO_START})
    tk.EnableControl(window_, id, enable);
  for (int i = 0; i < kAutoChoices; ++i) tk.EnableControl(window_, IDC_AUTO_CHOICE1 + i, enable);
  tk.EnableControl(window_, IDC_AUTO_STOP, !enable);
}

void CAutoCalDlg::Status(const std::string& line) {
  pilot_.SetControlText(window_, IDC_AUTO_STATUS, line);
}

void CAutoCalDlg::Start() {
  if (running_) return;
  IToolkit& tk = pilot_;
  AutoPlan plan;
  // A field the dialog doesn't use is not copied, which leaves the plan's own default resource.
  if (dialog_.usesSource) plan.sourceResource = tk.GetControlText(window_, IDC_AUTO_SOURCE);
  if (dialog_.usesMeter) plan.meterResource = tk.GetControlText(window_, IDC_AUTO_METER);
  if (tk.GetCheck(window_, IDC_AUTO_BIPOLAR)) plan.ranges.push_back(0);
  if (tk.GetCheck(window_, IDC_AUTO_UNIPOLAR)) plan.ranges.push_back(1);
  // A reference into the plan, so the values pushed below land directly in its DAC or gain list.
  // With only Bipolar and the first box ticked, ranges is {0} and this list holds the first
  // choice's value.
  std::vector<int>& chosen = dialog_.choicesAreDacs ? plan.dacs : plan.gains;
  for (int i = 0; i < static_cast<int>(dialog_.choices.size()) && i < kAutoChoices; ++i)
    if (tk.GetCheck(window_, IDC_AUTO_CHOICE1 + i))
      chosen.push_back(dialog_.choices[static_cast<std::size_t>(i)].second);
  // An empty list means "all" to the plan: here nothing ticked is nothing.
  if (plan.ranges.empty() || (!dialog_.choices.empty() && chosen.empty())) {
    Status("Tick at least one range and one of " + dialog_.choiceGroup);
    return;
  }

  sequence_.reset();
  run_.reset();
  log_.clear();
  tk.SetControlText(window_, IDC_AUTO_LOG, "");
  // Set before the run starts, because a run that ends inside its Start calls Finished, which
  // clears the flag; setting it afterwards would leave the window looking busy for good.
  running_ = true;
  EnableSettings(false);
  run_ = std::make_unique<AutoRun>(pilot_, setup_, plan, dialog_.program, *this);
  sequence_ = makeSequence_(*run_);
  run_->Start(*sequence_);
}

void CAutoCalDlg::Close() {
  if (!running_) {
    pilot_.EndDialog(window_, IDOK);
    return;
  }
  // The board is put back first; the window goes once the run is over.
  closeWhenFinished_ = true;
  // Finished closes the window once it sees the flag set above, which has to be in place first in
  // case the run ends within this call.
  run_->Stop();
}

// The range is set again on each call, since the total belongs to the run and not to the window.
void CAutoCalDlg::Progress(int done, int total) {
  pilot_.SetRange(window_, IDC_AUTO_PROGRESS, 0, total, false);
  pilot_.SetPosition(window_, IDC_AUTO_PROGRESS, done, true);
}

void CAutoCalDlg::Say(const std::string& line) {
  Status(line);
  log_.push_back(line);
  // One line comes in per call, so removing one is enough: the eighth line pushes out the first
  // and seven remain, newest last.
  if (log_.size() > kLogLines) log_.erase(log_.begin());
  std::string text;
  for (const std::string& l : log_) text += (text.empty() ? "" : "\n") + l;
  pilot_.SetControlText(window_, IDC_AUTO_LOG, text);
}

// The run itself calls this, so run_ and sequence_ are not destroyed here. The settings are
// enabled again before EndDialog, while the window is still there.
void CAutoCalDlg::Finished(AutoOutcome outcome, const std::string& summary) {
  running_ = false;
  lastOutcome_ = outcome;
  Status(std::string("Automatic calibration ") + OutcomeText(outcome) + ": " + summary);
  EnableSettings(true);
  if (closeWhenFinished_) pilot_.EndDialog(window_, IDOK);
}

}  // namespace kelm::autocal
