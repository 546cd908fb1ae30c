// The input wizard's automatic run, in the window and without one.

#include "autocal/AutoRun.h"
#include "autocal/TriminSequence.h"

namespace kelm::autocal {

AutoOutcome RunTriminAutomatic(CTriminDlg& wizard, AutoPilotToolkit& pilot,
                               const AutoBenchSetup& setup, const AutoPlan& plan,
                               IAutoReport& report) {
  AutoRun run(pilot, setup, plan, "Trimin", report);
  TriminSequence sequence(wizard, run);
  run.Start(sequence);
  return run.RunToEnd();
}

}  // namespace kelm::autocal
