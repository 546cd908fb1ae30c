#pragma once
// The input wizard played by an automatic run: for each range and gain of
// the plan (gain 1 first) the settings page's radio buttons and Next, then
// on each point page the source to the prompt's voltage, Calibrate, and Next
// once the point PASSED; Save on the results page (the run answers its
// backup question), and in the check window the save opens, the source to
// each prompt and Measure until its verdict shows.

#include <functional>
#include <string>
#include <vector>

#include "autocal/AutoRun.h"

namespace kelm::autocal {

// The gain codes the settings page offers on the wizard's board, in the
// order of its buttons (gain 1 first).
std::vector<int> OfferedGains(const CTriminDlg& wizard);

class TriminSequence final : public IAutoSequence {
 public:
  TriminSequence(CTriminDlg& wizard, AutoRun& run);
  ~TriminSequence() override;
  TriminSequence(const TriminSequence&) = delete;
  TriminSequence& operator=(const TriminSequence&) = delete;

  bool NeedsSource() const override { return true; }
  bool NeedsMeter() const override { return false; }
  bool Prepare(std::string& error) override;
  int TotalSteps() const override;
  std::vector<std::string> TargetNames() const override;
  void Begin() override;
  void AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) override;
  void WindowCreated(WindowId window, int templateId) override;
  void WindowDestroyed(WindowId window) override;
  void PutBoardBack() override;
  bool IsPointFailure(const std::string& boxText) const override;
  std::optional<AutoPoint> PointUnderWay() const override;

  // One range and gain of the run.
  struct Target {
    int unipolar;
    int gainButton;
    int gain;
  };
  const std::vector<Target>& Targets() const { return targets_; }

 private:
  enum class Phase { ToSettings, Choose, Point, Measuring, Save, Saving, Sourcing, Done };
  enum class Check { Prompt, Sourcing, Measuring, Closing };

  void Advance();
  void AdvanceCheck();
  void AdvancePutBack();
  void WaitFor(std::function<bool()> ready, Phase then);
  // Next while the point's own block is under way: the wizard runs it once
  // the point passed, instead of starting its live display of the input,
  // whose blocks no one would see and whose block in flight a later Next
  // would wait for. After a failed point the wizard drops it.
  void NextDuringTheBlock(unsigned handledMsg, std::uintptr_t wParam);
  bool Idle() const;
  std::string TargetName(const Target& t) const;
  int Status(int page) const;

  CTriminDlg& wizard_;
  AutoRun& run_;
  std::vector<Target> targets_;
  std::size_t current_ = 0;
  Phase phase_ = Phase::ToSettings;
  std::function<bool()> ready_;  // what the phase waits for; none: go on
  bool measured_ = false;        // the point's block is in
  int measuredPage_ = 0;         // the page the point's block was taken on
  bool nextDeferred_ = false;    // Next went in during the point's block
  double pointVolts_ = 0.0;      // what the source applies at the point
  bool saveHandled_ = false;     // the Save click's handler returned
  bool saveTold_ = false;
  WindowId check_ = kNoWindow;   // the as-left check window while it is open
  Check checkPhase_ = Check::Prompt;
  bool checkBlockDone_ = false;
  bool puttingBack_ = false;
  bool checkClosePosted_ = false;
  bool previousPending_ = false;
  bool boardChangePending_ = false;   // posted, not handled yet
  bool boardChangeDeferred_ = false;  // handled while busy: runs later
};

}  // namespace kelm::autocal
