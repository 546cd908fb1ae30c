/*
 * Reports an automatic run while it goes on, as plain text or as one JSON object a line;
 * MakeRunOutput picks the form. The RunOutput base keeps what both share: the step counter, the
 * outcome and its summary. Finished sets the outcome, AddFailure merges a later failure into it,
 * and PrintOutcome prints what stands at that moment, so it must follow them both. In the JSON
 * form everything for standard output passes through Emit, while problems and bad outcomes also go
 * to the error stream as text.
 */
#include "gui/programs/RunOutput.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace kelm {
namespace {

using autocal::AutoOutcome;
using json = nlohmann::ordered_json;

// How the outcome reads for a person, and as a script matches it.
struct OutcomeNames {
  const char* name;
  // Scripts compare this word, so changing one breaks them. The other text is also what
  // OutcomeName hands to the record keeping.
  const char* token;
};

OutcomeNames NamesOf(AutoOutcome outcome) {
  // There is no default label, so a compiler that checks switches over enums can point out a new
  // outcome left out here. The return after the switch covers a value outside the enum.
  switch (outcome) {
    case AutoOutcome::Passed:
      return {"Passed", "passed"};
    case AutoOutcome::PointFailed:
      return {"Point failed", "point-failed"};
    case AutoOutcome::Usage:
      return {"Not run", "not-run"};
    case AutoOutcome::BenchError:
      return {"Stopped", "stopped"};
    case AutoOutcome::AsLeftFailed:
      return {"As-left check failed", "as-left-failed"};
  }
  return {"?", "?"};
}

const char* ButtonsName(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok:
      return "OK";
    case BoxButtons::OkCancel:
      return "OKCancel";
    case BoxButtons::YesNo:
      return "YesNo";
    case BoxButtons::YesNoCancel:
      return "YesNoCancel";
  }
  return "?";
}

// The library turns a braced list of pairs that each start with a string into an object.
// ordered_json keeps the keys as written, so "type" comes first in the line.
json Box(const std::string& text, BoxButtons buttons, int answer) {
  return {{"type", "box"}, {"text", text}, {"buttons", ButtonsName(buttons)}, {"answer", AnswerName(answer)}};
}

json File(const std::string& title, const std::optional<std::string>& path) {
  // No path becomes null, which a reader can tell from an empty string. Both branches are wrapped
  // in json because the conditional needs one common type.
  return {{"type", "file"}, {"title", title}, {"path", path ? json(*path) : json(nullptr)}};
}

json Text(const char* type, const std::string& text) { return {{"type", type}, {"text", text}}; }

// Text that may not be there: null when empty.
json OrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

const char* OutcomeName(AutoOutcome outcome) { return NamesOf(outcome).name; }

// ------------------------------------------------------------------ RunOutput

void RunOutput::Progress(int done, int total) {
  // Kept for Counted, which puts these numbers before later lines.
  done_ = done;
  total_ = total;
}

void RunOutput::Finished(AutoOutcome outcome, const std::string& summary) {
  // Replaces whatever stood before, unlike AddFailure, which builds on it.
  outcome_ = outcome;
  summary_ = summary;
}

void RunOutput::AddFailure(AutoOutcome outcome, const std::string& what) {
  // A failure after the run must not hide how the run itself ended, so the texts are joined: "2
  // ranges saved" and "no report" become "2 ranges saved; no report". GraverOutcome picks which of
  // the two outcomes stands.
  outcome_ = autocal::GraverOutcome(outcome_, outcome);
  summary_ = summary_.empty() ? what : summary_ + "; " + what;
}

std::string RunOutput::Counted(const std::string& line) const {
  // With 3 steps of 12 done, "Zero" becomes "[3/12] Zero".
  return '[' + std::to_string(done_) + '/' + std::to_string(total_) + "] " + line;
}

std::string RunOutput::OutcomeLine() const {
  // The number is the enum's own value, the same one RunWithoutWindow returns as the exit code.
  return std::string(NamesOf(outcome_).name) + " (exit code " + std::to_string(static_cast<int>(outcome_)) +
         "): " + summary_;
}

// -------------------------------------------------------------- TextRunOutput

TextRunOutput::TextRunOutput(std::string name, std::string command, std::ostream& out, std::ostream& err)
    : RunOutput(std::move(name), std::move(command), err), out_(out), answers_(name_, out) {}

// endl flushes, so a reader on a pipe sees each step as it happens.
void TextRunOutput::Say(const std::string& line) { out_ << Counted(line) << std::endl; }

void TextRunOutput::Problem(const std::string& line) {
  out_.flush();  // after the progress before it, wherever both streams go
  err_ << Counted(line) << std::endl;
}

void TextRunOutput::BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon icon, int answer) {
  answers_.BoxAnswered(text, buttons, icon, answer);
}

void TextRunOutput::FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) {
  answers_.FileDialogAnswered(request, path);
}

void TextRunOutput::NotRun(const std::string& problem) {
  // Recorded as well as printed, so that the stored outcome agrees with the message.
  Finished(AutoOutcome::Usage, problem);
  err_ << command_ << ": " << problem << std::endl;
}

// Carries no step count, unlike Say: notices also come before the first step and after the last.
void TextRunOutput::Notice(const std::string& line) { out_ << line << std::endl; }

void TextRunOutput::Signalled(int signal) {
  // This only announces the stop. StopWindow asks for it right afterwards by sending IDCANCEL to
  // the run's window.
  out_ << name_ << ": signal " << signal << ": stopping, the board is put back" << std::endl;
}

void TextRunOutput::ReportWritten(const std::string& pdf, const std::string& html, bool replacedHtml,
                                  const std::string& certificateNumber) {
  out_ << "Report written: " << pdf << " and " << html << (replacedHtml ? " (it replaced the file of that name)" : "")
       << std::endl;
  // Without a number the line is left out, and WriteReport follows with a notice that gives the
  // reason.
  if (!certificateNumber.empty()) out_ << "Certificate number: " << certificateNumber << std::endl;
}

void TextRunOutput::PrintOutcome() {
  std::ostream& to = outcome_ == AutoOutcome::Passed ? out_ : err_;
  out_.flush();
  to << OutcomeLine() << std::endl;
}

// -------------------------------------------------------------- JsonRunOutput

JsonRunOutput::JsonRunOutput(std::string name, std::string command, std::ostream& out, std::ostream& err)
    : RunOutput(std::move(name), std::move(command), err), out_(out) {}

void JsonRunOutput::Emit(const std::string& line) {
  // Held for the whole write, so that lines from different threads cannot mix within one another.
  // The line already ends in its newline, and the flush hands it to the reader at once.
  std::lock_guard lock(writeMutex_);
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
}

namespace {

// A line of JSON. Texts come from the board, the instruments and the file
// system: bytes that are no UTF-8 become U+FFFD rather than end the run.
std::string Line(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n'; }

}  // namespace

void JsonRunOutput::Planned(const autocal::AutoRunPlan& plan) {
  json object{{"type", "plan"}, {"program", plan.program}, {"board", plan.board},
              {"targets", plan.targets}, {"total", plan.totalSteps}};
  // These keys are present in every plan, null when empty, so a script need not test whether they
  // exist.
  object["source"] = OrNull(plan.sourceResource);
  object["meter"] = OrNull(plan.meterResource);
  object["report"] = OrNull(plan.reportPath);
  Emit(Line(object));
}

void JsonRunOutput::Step(int index, int total, const std::string& line) {
  // Comes first so that a later problem carries this step's count on standard error: after Step(4,
  // 12), "no reading" is printed there as "[4/12] no reading".
  Progress(index, total);
  Emit(Line({{"type", "step"}, {"index", index}, {"total", total}, {"text", line}}));
}

void JsonRunOutput::Point(int index, int total, const autocal::AutoPoint& point) {
  // Made an object explicitly: a default json is null, and a point without values should read {}.
  // The visit below stores each value in its own type, so numbers stay numbers.
  json values = json::object();
  for (const auto& [name, value] : point.values)
    std::visit([&values, &name](auto v) { values[name] = v; }, value);
  // `conditional` counts only when the point did not pass; a point with both flags set reads
  // "pass".
  Emit(Line({{"type", "point"}, {"index", index}, {"total", total}, {"target", point.target}, {"check", point.check},
             {"label", point.label}, {"values", values}, {"verdict", point.pass ? "pass" : point.conditional ? "conditional" : "fail"}}));
}

void JsonRunOutput::Say(const std::string& line) { Emit(Line(Text("message", line))); }

void JsonRunOutput::Problem(const std::string& line) {
  Emit(Line(Text("problem", line)));
  err_ << Counted(line) << std::endl;
}

ConsoleLine JsonRunOutput::Console() {
  // Bare console text on standard output would break the rule of one object a line, so it is sent
  // as a problem. The function holds `this` and must not be called after this object is gone.
  return [this](const std::string& line) { Problem(line); };
}

void JsonRunOutput::Answered(const std::string&, const std::string& text, BoxButtons buttons, int answer) {
  // The same object as BoxAnswered writes, so a script reads both kinds of box alike.
  Emit(Line(Box(text, buttons, answer)));
}

void JsonRunOutput::FileChosen(const std::string&, const std::string& title, const std::optional<std::string>& path) {
  Emit(Line(File(title, path)));
}

void JsonRunOutput::BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon, int answer) {
  Emit(Line(Box(text, buttons, answer)));
}

void JsonRunOutput::FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) {
  Emit(Line(File(request.title, path)));
}

void JsonRunOutput::NotRun(const std::string& problem) {
  Finished(AutoOutcome::Usage, problem);
  err_ << command_ << ": " << problem << std::endl;
  // RunWithoutWindow returns straight after NotRun, so the closing outcome object has to be
  // written here.
  PrintOutcome();
}

// Has the same type as Say, so a script cannot tell the two apart.
void JsonRunOutput::Notice(const std::string& line) { Emit(Line(Text("message", line))); }

void JsonRunOutput::Signalled(int signal) {
  Emit(Line({{"type", "signal"}, {"signal", signal}, {"text", "stopping, the board is put back"}}));
}

void JsonRunOutput::ReportWritten(const std::string& pdf, const std::string& html, bool replacedHtml,
                                  const std::string& certificateNumber) {
  Emit(Line({{"type", "report"},
             {"pdf", pdf},
             {"html", html},
             {"replacedHtml", replacedHtml},
             {"certificateNumber", OrNull(certificateNumber)}}));
}

void JsonRunOutput::PrintOutcome() {
  // Standard error reads as it does without --json.
  if (outcome_ != AutoOutcome::Passed) err_ << OutcomeLine() << std::endl;
  // The token and the exit code come from the same outcome, so a script may test either one.
  Emit(Line({{"type", "outcome"}, {"outcome", NamesOf(outcome_).token}, {"exitCode", static_cast<int>(outcome_)},
             {"summary", summary_}}));
}

// The parameter `json` hides the alias of that name within this function. The result writes to
// `out` and `err` for as long as it lives, so both streams must outlive it.
std::unique_ptr<RunOutput> MakeRunOutput(bool json, const std::string& name, const std::string& command,
                                         std::ostream& out, std::ostream& err) {
  if (json) return std::make_unique<JsonRunOutput>(name, command, out, err);
  return std::make_unique<TextRunOutput>(name, command, out, err);
}

}  // namespace kelm
