// Trimin, the input calibration program: the real services of a Linux bench
// around the wizard, in its window or played by an automatic run without one.

#include "autocal/AutoRun.h"
#include "gui/programs/ProgramMain.h"
#include "gui/programs/SuiteImages.h"
#include "trimin/CTriminApp.h"
#include "trimin/TriminTemplates.h"

namespace {

// The adjacent literals join into one string, so each line needs its own \n or it would run into
// the next. The text is kept by hand beside Trimout's, and the options, files and signals common
// to both programs are spelled out in each.
constexpr const char* kUsage =
    "Usage: trimin [--help] [--version] [Qt options]\n"
    "       trimin --auto --board N [--ranges bipolar,unipolar] [--gains 1,2,4,8]\n"
    "              [--source RES] [--meter RES] [--report FILE.pdf] [--con FILE]\n"
    "              [--json] [--allow-overdue-reference]\n"
    "              [--operator NAME] [--asset ID] [--ambient C[,RH]]\n"
    "Calibrates the analog inputs of a 73xx data-acquisition board.\n"
    "\n"
    "The board and its configuration (.con) file are chosen in the program's\n"
    "File and Board menus. Without hardware the emulated boards answer; create\n"
    "one with 'boardsim create'.\n"
    "\n"
    "Automatic calibration without a window (--auto): a programmable DC source\n"
    "applies every calibration voltage; each range and gain is calibrated, saved\n"
    "with a backup into a new dated file and checked (as left).\n"
    "  --board N          the board to calibrate (section BoardN of the .con file)\n"
    "  --ranges LIST      bipolar, unipolar or both (default: both)\n"
    "  --gains LIST       the gains to calibrate, gain 1 first (default: every\n"
    "                     gain the model offers: 1,2,4,8 or 1,10,100,1000)\n"
    "  --source RES       the DC source: TCPIP::HOST::PORT::SOCKET (raw SCPI) or\n"
    "                     TCPIP::HOST::INSTR (VXI-11); default: Resource= in\n"
    "                     [Source] of the bench settings\n"
    "  --meter RES        the DC voltmeter, likewise ([Meter])\n"
    "  --report FILE.pdf  write the run's report there, the HTML beside it\n"
    "  --con FILE         the .con file, when board 0's default one is not there\n"
    "  --json             print the run as JSON Lines, one object a line, for a\n"
    "                     script (see the manual page's JSON OUTPUT)\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KELM/Trimin.ini        settings\n"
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

// SuiteImage goes in as a function, so this program finds Trimin's pictures only: 128 gives the
// sine wave icon, while 130, Trimout's logo, gives a null pixmap here.
constexpr kelm::ProgramDescription kTrimin{"Trimin", "trimin", kUsage, "KELM_CALIBRATION", kelm::SuiteImage,
                                           kelm::autocal::AutoProgram::Trimin};

// Both ways of running the wizard get their services from here. The result carries the addresses
// of bench.marks and bench.records, so it must not be used after `bench` is gone.
kelm::TriminServices Services(kelm::BenchServices& bench) {
  // The values go in by position. The empty braces keep a place between the board menu and the
  // marks; without them the marks would land one place too early. Trimout's list has another
  // order, so the two cannot be copied from each other.
  return {bench.toolkit, bench.profile, bench.lock, bench.library, bench.clock, bench.BoardMenu(), {},
          &bench.marks, &bench.records, bench.AutomaticHook<kelm::CTriminDlg>(kelm::autocal::OpenTriminAutomatic)};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelm;
  // Only the two ways to run are set here, the window and the automatic run; RunProgram gets both
  // and the bench reaches them as an argument.
  ProgramWizard wizard;
  wizard.runWindow = [](BenchServices& bench, const ProgramWizard::Prepare& prepare) {
    // Declared before the app, so the services are destroyed after it.
    TriminServices services = Services(bench);
    // The callback borrows `prepare` and adds the id of Trimin's debug control. The borrowing
    // holds because the app is local to this call and ends before `prepare` does.
    CTriminApp theApp(services, [&prepare](WindowId window) { prepare(window, IDC_DEBUG); });
    // The app and its services are destroyed as soon as this returns, so nothing may use them
    // afterwards.
    theApp.InitInstance();
  };
  wizard.runAutomatic = [](BenchServices& bench, const autocal::AutoBenchSetup& setup, const autocal::AutoPlan& plan,
                           autocal::IAutoReport& report) {
    TriminServices services = Services(bench);
    CTriminDlg dialog(services);
    // The dialog is created while the arguments are evaluated, before PlayWizard itself begins, so
    // the run finds it already made. The lambda holds references to the dialog and the services'
    // owner, and so must have finished when this function returns.
    return PlayWizard(bench, dialog.Create(), [&] {
      return autocal::RunTriminAutomatic(dialog, bench.toolkit, setup, plan, report);
    });
  };
  return RunProgram(argc, argv, kTrimin, wizard);
}
