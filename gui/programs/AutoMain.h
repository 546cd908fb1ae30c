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

// A run's lines, each with the steps behind it: "[3/40] ...", progress on
// `out`, failures on `err`; the outcome line once the program has nothing
// left to do.
class PrintedReport final : public autocal::IAutoReport {
 public:
  PrintedReport(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void Progress(int done, int total) override;
  void Say(const std::string& line) override;
  void Problem(const std::string& line) override;
  void Finished(autocal::AutoOutcome outcome, const std::string& summary) override;
  // What failed after the run (the report), as the outcome takes it.
  void AddFailure(autocal::AutoOutcome outcome, const std::string& what);
  // "Passed (exit code 0): ..." on `out`, any other outcome on `err`.
  void PrintOutcome();
  autocal::AutoOutcome Outcome() const { return outcome_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  int done_ = 0, total_ = 0;
  autocal::AutoOutcome outcome_ = autocal::AutoOutcome::BenchError;
  std::string summary_ = "the run did not finish";
};

// The exit code.
int RunWithoutWindow(char* argv0, const ProgramDescription& program, const ProgramWizard& wizard,
                     const autocal::AutoCommandLine& line);

}  // namespace kelm
