#pragma once
// The run without a window (`trimin --auto`, `trimout --auto`): the wizard on
// the headless toolkit, played by the automatic run, its progress printed,
// its report written when asked, its outcome the exit code.

#include <iosfwd>
#include <optional>
#include <set>
#include <string>

#include "autocal/AutoCommandLine.h"
#include "autocal/AutoPlan.h"
#include "records/CalibrationRecord.h"

namespace kelm {

struct ProgramDescription;
struct ProgramWizard;

// A run's lines on a stream, each with the steps behind it: "[3/40] ...".
class PrintedReport final : public autocal::IAutoReport {
 public:
  explicit PrintedReport(std::ostream& out) : out_(out) {}
  void Progress(int done, int total) override;
  void Say(const std::string& line) override;
  void Finished(autocal::AutoOutcome outcome, const std::string& summary) override;

 private:
  std::ostream& out_;
  int done_ = 0, total_ = 0;
};

// The exit code.
int RunWithoutWindow(char* argv0, const ProgramDescription& program, const ProgramWizard& wizard,
                     const autocal::AutoCommandLine& line);

}  // namespace kelm
