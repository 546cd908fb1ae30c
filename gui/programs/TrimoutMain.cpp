// Trimout, the output calibration program: the real services of a Linux
// bench around the wizard, in its window or played by an automatic run
// without one.

#include "autocal/TrimoutAutomatic.h"
#include "gui/programs/ProgramMain.h"
#include "gui/programs/SuiteImages.h"
#include "trimout/CTrimoutApp.h"
#include "trimout/TrimoutTemplates.h"

namespace {

// Where Trimin's text has --gains this one has --dacs, and the meter takes the lead over the
// source, which is not needed here. A change to an option both programs share has to be made in
// both texts.
constexpr const char* kUsage =
    "Usage: trimout [--help] [--version] [Qt options]\n"
    "       trimout --auto --board N [--ranges bipolar,unipolar] [--dacs 0,1]\n"
    "               [--meter RES] [--source RES] [--report FILE.pdf] [--con FILE]\n"
    "               [--json] [--allow-overdue-reference]\n"
    "               [--operator NAME] [--asset ID] [--ambient C[,RH]]\n"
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
    "Automatic calibration without a window (--auto): a programmable DC voltmeter\n"
    "reads the output; at each point the offset nearest the target is searched,\n"
    "each DAC and range saved with a backup into a new dated file and checked.\n"
    "  --board N          the board to calibrate (section BoardN of the .con file)\n"
    "  --ranges LIST      bipolar, unipolar or both (default: both)\n"
    "  --dacs LIST        0, 1 or both (default: both)\n"
    "  --meter RES        the DC voltmeter: TCPIP::HOST::PORT::SOCKET (raw SCPI) or\n"
    "                     TCPIP::HOST::INSTR (VXI-11); default: Resource= in\n"
    "                     [Meter] of the bench settings, routed to each DAC by its\n"
    "                     RouteDac0= and RouteDac1= commands\n"
    "  --source RES       the DC source, likewise ([Source]; not needed here)\n"
    "  --report FILE.pdf  write the run's report there, the HTML beside it\n"
    "  --con FILE         the .con file, when board 0's default one is not there\n"
    "  --json             print the run as JSON Lines, one object a line, for a\n"
    "                     script (see the manual page's JSON OUTPUT)\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KELM/Trimout.ini       settings\n"
    "  $XDG_CONFIG_HOME/KELM/zov73er-bench.ini bench instruments and tolerances\n"
    "  $XDG_DATA_HOME/KELM/zov73er/records     calibration records\n"
    "  $ZOV73ER_DIAGNOSTICS_DIR                default .con files\n"
    "  $ZOV73ER_EMULATOR_DIR                   emulated boards\n"
    "\n"
    "Ctrl+Shift+D switches the debug (simulation) mode.\n"
    "\n"
    "SIGTERM, SIGHUP and SIGINT end the program as File > Exit does, putting\n"
    "back the stored constants of a calibration begun; during an automatic run\n"
    "they stop it as its Stop button does.\n";

// TrimoutImage knows 128, the icon with the stepped trace, and 130, the logo; a number from
// Trimin's results grid gives a null pixmap. The fourth value differs from Trimin's as well, so
// the two descriptions share none of their strings.
constexpr kelm::ProgramDescription kTrimout{"Trimout", "trimout", kUsage, "KELM_DAC_CALIBRATION",
                                            kelm::TrimoutImage, kelm::autocal::AutoProgram::Trimout};

// Like Trimin's function of this name, it lends out parts of `bench` by address, so the result
// must not be used after the bench is gone. Both functions can share the name because each is
// local to its own program.
kelm::TrimoutServices Services(kelm::BenchServices& bench) {
  // By position again, but not in Trimin's order: the clock comes after the board menu, the
  // records come before the marks, and no empty place is kept between them.
  return {bench.toolkit, bench.profile, bench.lock, bench.library, bench.BoardMenu(), bench.clock,
          &bench.records, &bench.marks, bench.AutomaticHook<kelm::CTrimoutDlg>(kelm::autocal::OpenTrimoutAutomatic)};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelm;
  // The same two ways to run as in Trimin, with Trimout's own app, dialog and automatic run behind
  // them.
  ProgramWizard wizard;
  wizard.runWindow = [](BenchServices& bench, const ProgramWizard::Prepare& prepare) {
    // The app comes after the services, so it is destroyed first.
    TrimoutServices services = Services(bench);
    // The debug control's id is taken from the trimout namespace, not from Trimin's templates.
    // `prepare` is borrowed, which holds while the app lives inside this call.
    CTrimoutApp theApp(services, [&prepare](WindowId window) { prepare(window, trimout::IDC_DEBUG); });
    theApp.InitInstance();
  };
  // No app object is made here: the dialog is built directly on the services and lives until this
  // call returns.
  wizard.runAutomatic = [](BenchServices& bench, const autocal::AutoBenchSetup& setup, const autocal::AutoPlan& plan,
                           autocal::IAutoReport& report) {
    TrimoutServices services = Services(bench);
    CTrimoutDlg dialog(services);
    // Unlike Trimin, this passes PlayWizard a second callback, which takes the wizard's result.
    // Both callbacks hold references to the local dialog, so neither may be kept for later.
    return PlayWizard(
        bench, dialog.Create(),
        [&] { return autocal::RunTrimoutAutomatic(dialog, bench.toolkit, setup, plan, report); },
        [&](int result) {
          // The board is released here for OK and Cancel alone; with another result this step does
          // nothing.
          if (result == IDOK || result == IDCANCEL) dialog.ReleaseBoard();
        });
  };
  // What RunProgram returns becomes the exit code of the process.
  return RunProgram(argc, argv, kTrimout, wizard);
}
