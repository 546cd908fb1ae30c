#pragma once
// What a run without a window tells as it goes, from the plan to the
// outcome: its progress, the wizard's texts, the boxes and file dialogs
// answered for it, the signal that stopped it, the report written. One
// interface, told in two ways: lines for a person (the default) or JSON
// Lines for a script (--json). Failures go to standard error as lines for a
// person either way; the outcome comes last.

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "autocal/AutoPlan.h"
#include "common/device/DriverRequests.h"
#include "headless/HeadlessToolkit.h"

namespace kelm {

class RunOutput : public autocal::IAutoReport, public IAnswerLog {
 public:
  // The run could not begin (exit code 2): `problem` says why.
  virtual void NotRun(const std::string& problem) = 0;
  // A line outside the run's steps.
  virtual void Notice(const std::string& line) = 0;
  // A stop signal came: the run stops as its Stop button does.
  virtual void Signalled(int signal) = 0;
  // The report was written with its certificate number (empty: not issued).
  virtual void ReportWritten(const std::string& pdf, const std::string& html, bool replacedHtml,
                             const std::string& certificateNumber) = 0;
  // The outcome, last: exit code and summary.
  virtual void PrintOutcome() = 0;
  // Where the lines the programs print on their console go; none: standard
  // output, as in the windowed programs.
  virtual ConsoleLine Console() { return nullptr; }

  void Progress(int done, int total) override;
  void Finished(autocal::AutoOutcome outcome, const std::string& summary) override;
  // What failed after the run (the report), as the outcome takes it.
  void AddFailure(autocal::AutoOutcome outcome, const std::string& what);
  autocal::AutoOutcome Outcome() const { return outcome_; }

 protected:
  // `command` ("trimin") starts the lines of a run that could not begin,
  // `name` ("Trimin") the other lines that are not the run's own.
  RunOutput(std::string name, std::string command, std::ostream& err)
      : name_(std::move(name)), command_(std::move(command)), err_(err) {}
  // "[3/40] line", with the steps behind.
  std::string Counted(const std::string& line) const;
  // "Passed (exit code 0): ...".
  std::string OutcomeLine() const;

  const std::string name_, command_;
  std::ostream& err_;
  int done_ = 0, total_ = 0;
  autocal::AutoOutcome outcome_ = autocal::AutoOutcome::BenchError;
  std::string summary_ = "the run did not finish";
};

// Lines for a person: "[3/40] ..." on `out`, failures on `err`, the outcome
// line on `out` for a pass and on `err` otherwise.
class TextRunOutput final : public RunOutput {
 public:
  TextRunOutput(std::string name, std::string command, std::ostream& out, std::ostream& err);
  void Say(const std::string& line) override;
  void Problem(const std::string& line) override;
  void BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon icon, int answer) override;
  void FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) override;
  void NotRun(const std::string& problem) override;
  void Notice(const std::string& line) override;
  void Signalled(int signal) override;
  void ReportWritten(const std::string& pdf, const std::string& html, bool replacedHtml,
                     const std::string& certificateNumber) override;
  void PrintOutcome() override;

 private:
  std::ostream& out_;
  TextAnswerLog answers_;
};

// One JSON object per line on `out`, each written whole and flushed, its
// "type" saying what it tells; failures also as lines for a person on `err`.
class JsonRunOutput final : public RunOutput {
 public:
  JsonRunOutput(std::string name, std::string command, std::ostream& out, std::ostream& err);
  void Planned(const autocal::AutoRunPlan& plan) override;
  void Step(int index, int total, const std::string& line) override;
  void Point(int index, int total, const autocal::AutoPoint& point) override;
  void Say(const std::string& line) override;
  void Problem(const std::string& line) override;
  void Answered(const std::string& line, const std::string& text, BoxButtons buttons, int answer) override;
  void FileChosen(const std::string& line, const std::string& title,
                  const std::optional<std::string>& path) override;
  void BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon icon, int answer) override;
  void FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) override;
  void NotRun(const std::string& problem) override;
  void Notice(const std::string& line) override;
  void Signalled(int signal) override;
  void ReportWritten(const std::string& pdf, const std::string& html, bool replacedHtml,
                     const std::string& certificateNumber) override;
  void PrintOutcome() override;
  // Standard output carries only the objects: a console line is a problem.
  ConsoleLine Console() override;

 private:
  // One object, its line written whole and flushed.
  void Emit(const std::string& line);

  std::ostream& out_;
  // Boxes come on any thread: one line at a time.
  std::mutex writeMutex_;
};

// The output the command line asks for.
// How an outcome reads for a person ("Passed", "Point failed", ...), as the
// outcome line and the session's record give it.
const char* OutcomeName(autocal::AutoOutcome outcome);

std::unique_ptr<RunOutput> MakeRunOutput(bool json, const std::string& name, const std::string& command,
                                         std::ostream& out, std::ostream& err);

}  // namespace kelm
