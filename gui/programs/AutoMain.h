#pragma once
// The run without a window (`trimin --auto`, `trimout --auto`): the wizard on
// the headless toolkit, played by the automatic run, its progress printed,
// its report written when asked, its outcome the exit code.

#include <optional>
#include <set>
#include <string>

#include "autocal/AutoCommandLine.h"
#include "autocal/AutoPlan.h"
#include "records/CalibrationRecord.h"

namespace kelm {

struct ProgramDescription;
struct ProgramWizard;

// The runs the board's record file holds.
std::set<std::string> RunsOnFile(const std::string& recordsDir, int board);
// What the runs not in `before` recorded, as one record: every range they
// calibrated with its as-found and as-left points, saved only if each was.
std::optional<records::CalibrationRecord> RecordOfNewRuns(const std::string& recordsDir, int board,
                                                          const std::set<std::string>& before);

// The exit code.
int RunWithoutWindow(char* argv0, const ProgramDescription& program, const ProgramWizard& wizard,
                     const autocal::AutoCommandLine& line);

}  // namespace kelm
