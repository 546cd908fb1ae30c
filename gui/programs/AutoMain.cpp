#include "gui/programs/AutoMain.h"

#include <QApplication>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "gui/programs/ProgramMain.h"
#include "gui/programs/RunOutput.h"
#include "gui/report/ReportFiles.h"
#include "headless/HeadlessToolkit.h"
#include "headless/StopSignals.h"
#include "records/Certificate.h"

namespace kelm {
namespace {

// The hidden window that hears of a stop signal on the user-interface thread.
constexpr int IDD_STOP_SIGNAL = 6118;
constexpr unsigned WM_STOP_SIGNAL = WM_USER + 230;

// A signal asks the run to stop as its Stop button does: IDCANCEL to the
// run's own window.
class StopWindow final : public IWindowHandler {
 public:
  StopWindow(HeadlessToolkit& screen, RunOutput& output) : screen_(screen), output_(output) {
    static const DialogTemplate tmpl{IDD_STOP_SIGNAL, "Stop", 10, 10, "MS Sans Serif", 8, 0, {}};
    window_ = screen_.CreateDialogWindow(tmpl, *this, kNoWindow);
  }
  ~StopWindow() override { screen_.DestroyWindow(window_); }
  StopWindow(const StopWindow&) = delete;
  StopWindow& operator=(const StopWindow&) = delete;

  // Any thread.
  void Signalled(int signal) { screen_.PostMessage(window_, WM_STOP_SIGNAL, static_cast<std::uintptr_t>(signal), 0); }

  bool OnInitDialog(WindowId) override { return true; }
  bool OnCommand(int) override { return false; }
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
    if (msg != WM_STOP_SIGNAL) return 0;
    output_.Signalled(static_cast<int>(wParam));
    if (const WindowId run = screen_.WindowFor(autocal::IDD_AUTO_RUN); run != kNoWindow)
      screen_.SendMessage(run, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }

 private:
  HeadlessToolkit& screen_;
  RunOutput& output_;
  WindowId window_ = kNoWindow;
};

std::string HtmlBeside(const std::string& pdf) { return pdf.substr(0, pdf.size() - 4) + ".html"; }

// Why the run cannot begin, before anything touches the board: a .con file
// named that is not there, a report that could not be written where it is
// asked for. Empty when it can.
std::string StartProblem(const autocal::AutoCommandLine& line) {
  if (!line.conFile.empty()) {
    std::error_code ec;
    const auto status = std::filesystem::status(line.conFile, ec);
    if (!std::filesystem::exists(status)) return "--con: " + line.conFile + ": no such file";
    if (!std::filesystem::is_regular_file(status)) return "--con: " + line.conFile + " is not a file";
  }
  const std::string& pdf = line.plan.reportPath;
  if (pdf.empty()) return {};
  for (const std::string& path : {pdf, HtmlBeside(pdf)})
    if (const std::string problem = report::ReportFileProblem(path); !problem.empty())
      return "--report: " + problem;
  return {};
}

bool WriteReport(BenchServices& bench, int board, const std::string& pdf, RunOutput& output,
                 std::string& error) {
  records::IRecordStore* store = bench.records.store;
  std::optional<records::CalibrationRecord> record =
      store ? records::SessionRecord(*store, board, bench.records.session) : std::nullopt;
  if (!record) {
    error = "the run left no calibration record of board " + std::to_string(board);
    return false;
  }
  // The session's ranges are one certificate.
  std::string why;
  records::NumberCertificate(*store, store->Runs({board, std::nullopt, bench.records.session}),
                             bench.records.settings.certificatePrefix, *record, why);
  const std::string html = HtmlBeside(pdf);
  const bool replacesHtml = report::PlainFileExists(html);
  if (!bench.reportWriter.Write(*record, pdf, html, error)) return false;
  output.ReportWritten(pdf, html, replacesHtml, record->certificateNumber);
  if (record->certificateNumber.empty()) output.Notice(records::CertificateLine("", why));
  return true;
}

}  // namespace

int RunWithoutWindow(char* argv0, const ProgramDescription& program, const ProgramWizard& wizard,
                     const autocal::AutoCommandLine& line) {
  const std::unique_ptr<RunOutput> output =
      MakeRunOutput(line.json, program.name, program.command, std::cout, std::cerr);
  if (const std::string problem = StartProblem(line); !problem.empty()) {
    output->NotRun(problem);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }
  if (const std::string& html = HtmlBeside(line.plan.reportPath);
      !line.plan.reportPath.empty() && report::PlainFileExists(html))
    output->Notice("The report's HTML will replace " + html);
  // A reader of the output that goes away (`trimin --auto ... | head`) must
  // not end the run with the board's constants cleared and the source on:
  // writes to it fail from then on and the run goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);

  HeadlessToolkit screen(*output);
  StopWindow stop(screen, *output);
  // Before Qt or the run start threads of their own.
  StopSignals stopSignals([&stop](int signal) { stop.Signalled(signal); });

  // The report writer draws with Qt: an application on the offscreen
  // platform, so that no display is needed and no window shows.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {argv0, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(program.name);
  QApplication::setOrganizationName("KELM");

  BenchServices bench(program, screen);
  bench.headless = &screen;
  bench.console = output->Console();
  if (!line.operatorName.empty()) bench.records.operatorName = line.operatorName;
  // The asset id the window keeps for the board, unless the line gives one.
  const auto kept = bench.benchSettings.assets.find(line.plan.board);
  bench.records.assetId =
      !line.assetId.empty() || kept == bench.benchSettings.assets.end() ? line.assetId : kept->second;
  bench.records.ambient = line.ambient;
  const autocal::AutoPlan& plan = line.plan;
  bench.profile.Pin("Vemko", "BoardID", std::to_string(plan.board));
  if (!line.conFile.empty()) bench.profile.Pin("Vemko", "ConFile", line.conFile);
  std::string error;
  const std::optional<autocal::AutoBenchSetup> setup = bench.AutoSetup(error);
  if (!setup) {
    output->NotRun(error);
    return static_cast<int>(autocal::AutoOutcome::Usage);
  }

  const autocal::AutoOutcome outcome = wizard.runAutomatic(bench, *setup, plan, *output);
  if (!plan.reportPath.empty() && outcome != autocal::AutoOutcome::Usage &&
      !WriteReport(bench, plan.board, plan.reportPath, *output, error))
    output->AddFailure(autocal::AutoOutcome::BenchError, "the report could not be written: " + error);
  bench.recordKeeping.SetOutcome(OutcomeName(output->Outcome()));
  // The outcome comes last, once nothing can fail any more.
  output->PrintOutcome();
  return static_cast<int>(output->Outcome());
}

}  // namespace kelm
