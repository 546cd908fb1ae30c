#pragma once
// The automatic run's window, modal over a wizard: the bench instruments'
// resources (from the settings file), the ranges and the gains or DACs to
// calibrate, Start, a progress bar with what the run does now and what it
// did last, Stop, and Close once the run is over. The same window serves
// both programs; each says what it offers and makes its own sequence.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "autocal/AutoRun.h"
#include "common/toolkit/DialogTemplate.h"

namespace kelm::autocal {

inline constexpr int IDD_AUTO_CAL = 6120;
inline constexpr int IDC_AUTO_SOURCE_LABEL = 6121;
inline constexpr int IDC_AUTO_SOURCE = 6122;
inline constexpr int IDC_AUTO_METER_LABEL = 6123;
inline constexpr int IDC_AUTO_METER = 6124;
inline constexpr int IDC_AUTO_RANGE_GROUP = 6125;
inline constexpr int IDC_AUTO_BIPOLAR = 6126;
inline constexpr int IDC_AUTO_UNIPOLAR = 6127;
inline constexpr int IDC_AUTO_CHOICE_GROUP = 6128;
inline constexpr int IDC_AUTO_CHOICE1 = 6129;  // .. 6132, one per gain or DAC
inline constexpr int IDC_AUTO_PROGRESS = 6133;
inline constexpr int IDC_AUTO_STATUS = 6134;
inline constexpr int IDC_AUTO_LOG = 6135;
inline constexpr int IDC_AUTO_START = 6136;
inline constexpr int IDC_AUTO_STOP = 6137;
inline constexpr int kAutoChoices = 4;
// The Close button is IDCANCEL, as Escape and the close box are.

const DialogTemplate& AutoCalTemplate();

// What the window offers for one program.
struct AutoDialogSetup {
  std::string program;  // "Trimin"
  std::string caption;
  bool usesSource = true;
  bool usesMeter = false;
  // The second group: its title and up to four choices (caption, value);
  // the values go to the plan's gains, or its DACs.
  std::string choiceGroup = "Gains";
  std::vector<std::pair<std::string, int>> choices;
  bool choicesAreDacs = false;
};

class CAutoCalDlg final : public IWindowHandler, public IAutoReport {
 public:
  using MakeSequence = std::function<std::unique_ptr<IAutoSequence>(AutoRun&)>;

  CAutoCalDlg(AutoPilotToolkit& pilot, WindowId parent, const AutoBenchSetup& setup,
              AutoDialogSetup dialog, MakeSequence makeSequence);
  ~CAutoCalDlg() override;
  CAutoCalDlg(const CAutoCalDlg&) = delete;
  CAutoCalDlg& operator=(const CAutoCalDlg&) = delete;

  // Runs the window until the operator closes it with no run under way.
  void Run();
  // The outcome of the last run; none before one finished.
  std::optional<AutoOutcome> LastOutcome() const { return lastOutcome_; }

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;

 private:
  // IAutoReport: the window shows what the run tells.
  void Progress(int done, int total) override;
  void Say(const std::string& line) override;
  void Finished(AutoOutcome outcome, const std::string& summary) override;

  void Start();
  void Close();
  void EnableSettings(bool enable);
  void Status(const std::string& line);

  AutoPilotToolkit& pilot_;
  WindowId parent_;
  AutoBenchSetup setup_;
  AutoDialogSetup dialog_;
  MakeSequence makeSequence_;
  WindowId window_ = kNoWindow;
  std::unique_ptr<AutoRun> run_;
  std::unique_ptr<IAutoSequence> sequence_;
  bool running_ = false;
  bool closeWhenFinished_ = false;
  std::vector<std::string> log_;
  std::optional<AutoOutcome> lastOutcome_;
};

}  // namespace kelm::autocal
