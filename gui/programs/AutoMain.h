#pragma once
// The run without a window (`trimin --auto`, `trimout --auto`): the wizard on
// the headless toolkit, played by the automatic run, its progress printed,
// its report written when asked, its outcome the exit code.

#include <optional>
#include <string>

#include "autocal/AutoCommandLine.h"
#include "autocal/AutoPlan.h"
#include "records/CalibrationRecord.h"

namespace kelm {

struct ProgramDescription;
struct ProgramWizard;


// The exit code.
int RunWithoutWindow(char* argv0, const ProgramDescription& program, const ProgramWizard& wizard,
                     const autocal::AutoCommandLine& line);

}  // namespace kelm
