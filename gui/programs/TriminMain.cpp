// Trimin, the input calibration program: the real services of a Linux bench
// around the wizard.

#include <QKeySequence>

#include "gui/programs/ProgramMain.h"
#include "gui/programs/SuiteImages.h"
#include "trimin/CTriminApp.h"
#include "trimin/TriminTemplates.h"

namespace {

constexpr const char* kUsage =
    "Usage: trimin [--help] [--version] [Qt options]\n"
    "Calibrates the analog inputs of a 73xx data-acquisition board.\n"
    "\n"
    "The board and its configuration (.con) file are chosen in the program's\n"
    "File and Board menus. Without hardware the emulated boards answer; create\n"
    "one with 'boardsim create'.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KELM/Trimin.ini   settings\n"
    "  $ZOV73ER_DIAGNOSTICS_DIR           default .con files\n"
    "  $ZOV73ER_EMULATOR_DIR              emulated boards\n"
    "\n"
    "Ctrl+Shift+D switches the debug (simulation) mode.\n"
    "\n"
    "SIGTERM, SIGHUP and SIGINT end the program as File > Exit does, putting\n"
    "back the stored constants of a calibration begun.\n";

constexpr kelm::ProgramDescription kTrimin{"Trimin", "trimin", kUsage, "KELM_CALIBRATION",
                                           kelm::SuiteImage};

}  // namespace

int main(int argc, char** argv) {
  return kelm::RunProgram(argc, argv, kTrimin, [](kelm::BenchServices& bench) {
    kelm::TriminServices services{bench.toolkit, bench.profile, bench.lock, bench.library,
                                  bench.clock, bench.BoardMenu(), {}, &bench.marks, &bench.records};
    kelm::CTriminApp theApp(services, [&bench](kelm::WindowId window) {
      bench.toolkit.AddShortcut(window, QKeySequence("Ctrl+Shift+D"), kelm::IDC_DEBUG);
      bench.WizardMade(window);
    });
    theApp.InitInstance();
  });
}
