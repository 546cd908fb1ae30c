// The input wizard's automatic run, in the window and without one.

#include "autocal/AutoRun.h"
#include "autocal/CAutoCalDlg.h"
#include "autocal/TriminSequence.h"
#include "common/toolkit/Format.h"
#include "trimin/CTriminDlg.h"

namespace kelm::autocal {

void OpenTriminAutomatic(CTriminDlg& wizard, AutoPilotToolkit& pilot, const AutoBenchSetup& setup) {
  AutoDialogSetup dialog;
  dialog.program = "Trimin";
  const CCalMenu* menu = wizard.Menu();
  dialog.caption = Format("Trimin: Automatic Calibration, Board %d", menu ? menu->m_boardIndex : -1);
  // The choices come from OfferedGains, the same list that TriminSequence::Prepare checks a plan
  // against, so a gain picked here is not refused as foreign to the board.
  for (int gain : OfferedGains(wizard)) dialog.choices.emplace_back(std::to_string(gain), gain);
  // The window gets a factory rather than a finished sequence, because a sequence needs the
  // AutoRun it plays in. The wizard is captured by reference and must outlive Run().
  CAutoCalDlg window(pilot, wizard.Window(), setup, dialog, [&wizard](AutoRun& run) {
    return std::make_unique<TriminSequence>(wizard, run);
  });
  window.Run();
}

AutoOutcome RunTriminAutomatic(CTriminDlg& wizard, AutoPilotToolkit& pilot,
                               const AutoBenchSetup& setup, const AutoPlan& plan,
                               IAutoReport& report) {
  return RunSequence<TriminSequence>(wizard, pilot, setup, plan, "Trimin", report);
}

}  // namespace kelm::autocal
