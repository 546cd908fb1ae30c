// Trimout, the output calibration program: the real services of a Linux
// bench around the wizard.

#include <QKeySequence>

#include "gui/programs/ProgramMain.h"
#include "gui/programs/SuiteImages.h"
#include "trimout/CTrimoutApp.h"
#include "trimout/TrimoutTemplates.h"

namespace {

constexpr const char* kUsage =
    "Usage: trimout [--help] [--version] [Qt options]\n"
    "Calibrates the two analog outputs (DAC 0 and DAC 1) of a 73xx data-acquisition\n"
    "board.\n"
    "\n"
    "The board and its configuration (.con) file are chosen in the program's\n"
    "File and Board menus. At each calibration point read the output with a\n"
    "voltmeter and move the slider (arrow keys: one code, Page Up and Page Down:\n"
    "ten) until the meter shows the target voltage. Without hardware the emulated\n"
    "boards answer; create one with 'boardsim create' and read its outputs with\n"
    "'boardsim meter BOARD dac0' or 'dac1'.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KELM/Trimout.ini  settings\n"
    "  $ZOV73ER_DIAGNOSTICS_DIR           default .con files\n"
    "  $ZOV73ER_EMULATOR_DIR              emulated boards\n"
    "\n"
    "Ctrl+Shift+D switches the debug (simulation) mode.\n"
    "\n"
    "SIGTERM, SIGHUP and SIGINT end the program as File > Exit does, putting\n"
    "back the stored constants of a calibration begun.\n";

constexpr kelm::ProgramDescription kTrimout{"Trimout", "trimout", kUsage, "KELM_DAC_CALIBRATION",
                                            kelm::TrimoutImage};

}  // namespace

int main(int argc, char** argv) {
  return kelm::RunProgram(argc, argv, kTrimout, [](kelm::BenchServices& bench) {
    kelm::TrimoutServices services{bench.toolkit, bench.profile, bench.lock, bench.library,
                                   bench.BoardMenu(), bench.clock, &bench.records};
    kelm::CTrimoutApp theApp(services, [&bench](kelm::WindowId window) {
      bench.toolkit.AddShortcut(window, QKeySequence("Ctrl+Shift+D"), kelm::trimout::IDC_DEBUG);
      bench.WizardMade(window);
    });
    theApp.InitInstance();
  });
}
