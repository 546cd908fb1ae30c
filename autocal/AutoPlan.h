#pragma once
// What an automatic calibration is asked to do, how it ends, and what it
// tells whoever watches it (the window's progress bar, or the lines a run
// without a window prints).

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/toolkit/Toolkit.h"

namespace kelm::autocal {

// How a run ends; also the exit code of a run without a window.
enum class AutoOutcome : int {
  Passed = 0,        // every point passed and every range was saved
  PointFailed = 1,   // a point failed before its save; the board's stored
                     // constants are back
  Usage = 2,         // the command line or the plan could not be used
  BenchError = 3,    // an instrument or the board failed, or the run was
                     // stopped; the board's constants are back, the source off
  AsLeftFailed = 4,  // saved, but an as-left point failed (or, judged by
                     // guarded acceptance, was conditional): the board holds
                     // the new constants
};

// Which of two outcomes a run that met both ends with: a bench error or a
// stop over everything, then an unusable plan, a range saved that failed
// its as-left check (the board keeps those constants, whatever followed),
// a point that failed before its save, a pass.
AutoOutcome GraverOutcome(AutoOutcome a, AutoOutcome b);

struct AutoPlan {
  // The configuration file's board number; -1: the board the wizard has.
  int board = -1;
  // 0 bipolar, 1 unipolar; empty: both ranges.
  std::vector<int> ranges;
  // The input program's gain codes (1, 2, 4, 8 or 1, 10, 100, 1000); empty:
  // every gain the model offers. Gain 1 always runs first.
  std::vector<int> gains;
  // The output program's DACs, 0 and 1; empty: both.
  std::vector<int> dacs;
  // VISA-style resources; empty: the one in the bench settings file.
  std::string sourceResource;
  std::string meterResource;
  // Where the report of the run goes (a PDF, the HTML beside it); empty:
  // no report.
  std::string reportPath;
  // A reference past its own calibration due date runs all the same; its
  // record and report say so.
  bool allowOverdueReference = false;
};

// What a run is about to do, once its plan has been checked.
struct AutoRunPlan {
  std::string program;  // "Trimin"
  int board = -1;       // the board open in the wizard
  std::string sourceResource, meterResource;  // empty: not used
  std::string reportPath;
  // What is calibrated, in order ("Bipolar, gain 1", "DAC 0, Unipolar").
  std::vector<std::string> targets;
  int totalSteps = 0;
};

// One point measured: by the calibration itself or by a check before or
// after it; its values as the wizard shows them, whole codes or volts.
struct AutoPoint {
  using Value = std::variant<int, double>;
  std::string target;  // as in AutoRunPlan::targets
  std::string check;   // "calibration", "as-found" or "as-left"
  std::string label;   // "negative", "zero", "positive", "between"
  std::vector<std::pair<std::string, Value>> values;
  bool pass = false;
  // A check's point guarded acceptance could neither pass nor fail.
  bool conditional = false;
};

// Told on the user-interface thread as the run goes. Everything the run
// tells comes as a line for a person; what a script wants besides comes
// through the calls with a default, which a window does without.
class IAutoReport {
 public:
  virtual ~IAutoReport() = default;
  // `done` of `total` steps are behind; the bar advances with it.
  virtual void Progress(int done, int total) = 0;
  // One line for the operator: what the run does now, the wizard's texts
  // (prompts, results, the boxes it answered).
  virtual void Say(const std::string& line) = 0;
  // A line that tells of a failure: why the run ends, a failed as-left check.
  virtual void Problem(const std::string& line) { Say(line); }
  // The run is over and the board left as the outcome says.
  virtual void Finished(AutoOutcome outcome, const std::string& summary) = 0;

  virtual void Planned(const AutoRunPlan& /*plan*/) {}
  // Step `index` of `total` (from 1) is behind, told by `line`.
  virtual void Step(int index, int total, const std::string& line) {
    Say(line);
    Progress(index, total);
  }
  // A point of step `index`: told after its step's line, or, for a point
  // that ends the run, before the line that says why.
  virtual void Point(int /*index*/, int /*total*/, const AutoPoint& /*point*/) {}
  // The run answered a box of the wizard (`answer` the button), or a file
  // dialog (`path`, none for Cancel); `line` tells it.
  virtual void Answered(const std::string& line, const std::string& /*text*/, BoxButtons /*buttons*/,
                        int /*answer*/) {
    Say(line);
  }
  virtual void FileChosen(const std::string& line, const std::string& /*title*/,
                          const std::optional<std::string>& /*path*/) {
    Say(line);
  }
};

}  // namespace kelm::autocal
