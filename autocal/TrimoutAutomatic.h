#pragma once
// The output wizard played by an automatic run: for each DAC and range of
// the plan the settings page's radio buttons and Next; at each point the
// offset search moves the wizard's own slider until the meter reads nearest
// the point's voltage, then Next; Save on the save page (the run answers its
// backup question); and in the check windows (as found before the first
// point, as left after the save) the meter's reading typed at each point
// and Record, until the verdict shows. The meter is routed to the DAC under
// calibration by the route command of the bench settings.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autocal/AutoRun.h"
#include "autocal/OffsetSearch.h"

namespace kelm {
class CTrimoutDlg;
}

namespace kelm::autocal {

class TrimoutSequence final : public IAutoSequence {
 public:
  TrimoutSequence(CTrimoutDlg& wizard, AutoRun& run);
  ~TrimoutSequence() override;
  TrimoutSequence(const TrimoutSequence&) = delete;
  TrimoutSequence& operator=(const TrimoutSequence&) = delete;

  bool NeedsSource() const override { return false; }
  bool NeedsMeter() const override { return true; }
  bool Prepare(std::string& error) override;
  int TotalSteps() const override;
  std::vector<std::string> TargetNames() const override;
  void Begin() override;
  void AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) override;
  void WindowCreated(WindowId window, int templateId) override;
  void WindowDestroyed(WindowId window) override;
  void PutBoardBack() override;
  // The output wizard has no box that fails a point: a point fails by the
  // meter (out of the slider's reach, or as left out of tolerance).
  bool IsPointFailure(const std::string&) const override { return false; }

  // One DAC and range of the run, in the order they run.
  struct Target {
    int dac;
    int unipolar;
  };
  const std::vector<Target>& Targets() const { return targets_; }

 private:
  // The board the run works on, as its messages name it.
  int BoardIndex() const;
  enum class Phase { ToSettings, Restarting, Choose, Choosing, Point, Searching, Moving, Saving, Done };
  enum class Check { Prompt, Reading, Recording, Closing };

  void Advance();
  void AdvanceCheck();
  void AdvancePutBack();
  // Posts the click and waits until the handler it reaches has returned.
  void ClickAndWait(WindowId window, int id, Phase then);
  // The slider moved as the technician drags it; false (and the run ended)
  // when the output could not be driven there.
  bool Drive(int offset);
  void Reading(double volts);
  void PointFound();
  std::string TargetName(const Target& t) const;
  std::string TargetName() const { return TargetName(targets_[current_]); }
  // What the output gives at the point under way, as the wizard shows it.
  double PointVolts() const;
  std::string PointName() const;
  // The as-found reading of the current point, with the offset the stored
  // correction amounted to there; none without an as-found check.
  std::optional<OffsetSearchPoint::Known> AsFound() const;

  CTrimoutDlg& wizard_;
  AutoRun& run_;
  std::vector<Target> targets_;
  std::size_t current_ = 0;
  Phase phase_ = Phase::ToSettings;
  // The click whose handler the phase waits for.
  WindowId awaitedWindow_ = kNoWindow;
  int awaitedId_ = 0;
  bool awaitedHandled_ = false;
  bool restartHandled_ = false;
  std::optional<OffsetSearch> search_;
  // The meter's readings of the as-found check, one per point in order:
  // the output as the stored correction left it, where each search aims.
  std::vector<double> asFound_;

  WindowId check_ = kNoWindow;  // a check window while it is open
  bool asLeft_ = false;         // the check is the one after a save
  Check checkPhase_ = Check::Prompt;
  bool recorded_ = false;       // the Record click's handler returned

  bool puttingBack_ = false;
  bool checkClosePosted_ = false;
  bool boardChangePosted_ = false;
  bool boardChangeHandled_ = false;
};

// Calibration > Automatic...: the run's window, modal over the wizard, with
// the instruments, ranges and DACs, a progress bar and Stop.
void OpenTrimoutAutomatic(CTrimoutDlg& wizard, AutoPilotToolkit& pilot, const AutoBenchSetup& setup);

// The same run with no window of its own: runs until it has finished (the
// toolkit's modal loop on the run's hidden window) and returns the outcome.
AutoOutcome RunTrimoutAutomatic(CTrimoutDlg& wizard, AutoPilotToolkit& pilot,
                                const AutoBenchSetup& setup, const AutoPlan& plan,
                                IAutoReport& report);

}  // namespace kelm::autocal
