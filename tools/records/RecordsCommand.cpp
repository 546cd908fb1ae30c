/*
 * Carries out the kelm-records commands on the store of calibration runs. RunRecordsCommand calls
 * Run, which picks the command by its first argument, has Parse check the options, and then opens
 * the store, so a command line that is wrong is refused before the records are touched. Results go
 * to `out`, complaints to `err`. Errors travel as exceptions: Usage for a wrong command line,
 * std::exception for a failed operation, and RunRecordsCommand turns them into exit codes. The
 * functions between Parse and Run only format text for list, show and export.
 */
#include "tools/records/RecordsCommand.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "records/Certificate.h"
#include "records/DueDate.h"
#include "records/RecordImport.h"

namespace kelm::records {

// Written by hand: a change to the commands in Run, to the options in Parse or to the exit codes
// has to be repeated here.
const char* const kRecordsUsageText =
    "Usage: kelm-records COMMAND [OPTION]...\n"
    "The calibration records of this machine ($XDG_DATA_HOME/KELM/zov73er/records.sqlite).\n"
    "\n"
    "Commands:\n"
    "  list [--board N] [--due] [--since DATE]  one line per run, oldest first;\n"
    "                                 --due: only the runs of boards past their due date\n"
    "  show RUN                       every field and point of one run\n"
    "  export --format csv|jsonl [--since DATE]\n"
    "                                 all runs on standard output: CSV with a header,\n"
    "                                 one row per point, or one JSON line per run\n"
    "  import FILE                    takes in a board<N>.jsonl file of earlier versions\n"
    "  due                            the due date of every board; exit 1 if any is past\n"
    "  report RUN --pdf FILE          the run's report as FILE and as HTML beside it\n"
    "\n"
    "DATE is YYYY-MM-DD (from its start, UTC). RUN is the run's id as list shows it.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a board is past due (due); 2 the command line is wrong;\n"
    "3 no such run, or the records or a file could not be used.\n";

namespace {

// Thrown for a wrong command line. It is deliberately no std::exception, so RunRecordsCommand can
// tell it from a failed operation and add the hint to --help.
struct Usage {
  std::string why;
};

// Seconds since 1970 at the start of the day in UTC, or nothing if the text is no such date:
// "1970-01-02" gives 86400.
std::optional<std::int64_t> DateOf(const std::string& text) {
  int y = 0, m = 0, d = 0;
  // Catches text after the day: "2027-01-5x" has ten characters too, but it fills `end`, so sscanf
  // returns 4 instead of 3.
  char end = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 || m < 1 ||
      m > 12 || d < 1 || d > 31 || y < 1970)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  // timegm does not refuse a day past the end of the month but carries it over: 2027-02-30 becomes
  // March 2. The day read back is then 2 and not 30, which gives the bad date away. As `d` is at
  // most 31, the carry cannot reach the same day of the next month.
  const std::int64_t seconds = ::timegm(&tm);
  std::tm back{};
  const std::time_t t = static_cast<std::time_t>(seconds);
  ::gmtime_r(&t, &back);
  if (back.tm_mday != d) return std::nullopt;  // 2027-02-30
  return seconds;
}

// Options of the form --name VALUE and flags, with positional arguments.
struct Parsed {
  std::vector<std::string> positional;
  std::optional<int> board;
  bool due = false;
  std::optional<std::int64_t> since;
  std::optional<std::string> format, pdf;
};

// `allowed` lists the options of the command at hand, so --pdf is an unknown option for list.
// Whether a value was needed at all is left to the command. An option given twice keeps its last
// value.
Parsed Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed) {
  Parsed p;
  const auto allows = [&](const std::string& name) {
    for (const std::string& a : allowed)
      if (a == name) return true;
    return false;
  };
  // Starts at 1 because args[0] is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything without two leading dashes counts as positional, even "-x".
    if (a.rfind("--", 0) != 0) {
      p.positional.push_back(a);
      continue;
    }
    if (!allows(a)) throw Usage{"unknown option " + a + " for " + args[0]};
    if (a == "--due") {
      p.due = true;
      continue;
    }
    if (i + 1 >= args.size()) throw Usage{a + " needs a value"};
    // The next argument is the value whatever it looks like: "--pdf --due" names a file "--due"
    // and does not set the flag.
    const std::string& v = args[++i];
    if (a == "--board") {
      // The length is tested before stoi, which would throw on a number too large for an int.
      // Leading zeros are fine: "007" is board 7, while "256" and "-1" are refused.
      if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) > 255)
        throw Usage{"--board takes a board index from 0 to 255, not '" + v + "'"};
      p.board = std::stoi(v);
    } else if (a == "--since") {
      p.since = DateOf(v);
      if (!p.since) throw Usage{"--since takes a date YYYY-MM-DD, not '" + v + "'"};
    } else if (a == "--format") {
      if (v != "csv" && v != "jsonl") throw Usage{"--format is csv or jsonl, not '" + v + "'"};
      p.format = v;
    } else if (a == "--pdf") {
      p.pdf = v;
    }
  }
  return p;
}

// Run calls this before it opens the store, so the count is settled before positional[0] is read.
void ExpectPositional(const Parsed& p, std::size_t n, const char* what) {
  if (p.positional.size() != n) throw Usage{what};
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// 5" rack becomes "5"" rack".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Nine significant digits without trailing zeros: 10.0 gives "10", 0.00001234 gives "1.234e-05".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

const char* KindName(RecordKind kind) { return kind == RecordKind::Calibration ? "calibration" : "verification"; }

// The run id comes first, in the form that show and report take. Fields are separated by tabs, so
// scripts can cut the line.
void PrintRun(std::ostream& out, const CalibrationRecord& r) {
  out << r.run << '\t' << "board " << r.boardIndex << '\t' << r.model << '\t' << KindName(r.kind) << '\t'
      << LocalText(r.time) << '\t' << r.program << '\t' << Verdict(r) << '\n';
}

// A point's U is never 0 (the code width alone gives it one): 0 is a record
// from before uncertainties were kept.
bool HasUncertainty(const PointResult& p) { return p.uncertaintyVolts > 0.0; }

// Prints one line per point. The measured voltage and the uncertainty are left out where the
// record has none, so lines differ in length; "reference excluded" marks an uncertainty that does
// not cover the reference.
void ShowPoints(std::ostream& out, const char* stage, const std::vector<PointResult>& points) {
  for (const PointResult& p : points) {
    out << "    " << stage << ' ' << p.label << ": expected " << p.expectedCode << " (" << Number(p.expectedVolts)
        << " V), measured " << p.measuredCode;
    if (p.measuredVolts) out << " (" << Number(*p.measuredVolts) << " V)";
    out << ", error " << p.errorCodes << " (" << Number(p.errorVolts) << " V), tolerance " << p.toleranceCodes;
    if (HasUncertainty(p))
      out << ", U " << Number(p.uncertaintyVolts) << " V (" << Number(p.uncertaintyCodes) << " codes"
          << (p.uncertaintyIncludesReference ? "" : ", reference excluded") << ')';
    out << ", " << Verdict(p) << '\n';
  }
}

// Returns a reference to `text` itself unless it is empty, so the result must not be kept longer
// than the argument.
const std::string& OrDash(const std::string& text) {
  static const std::string kDash = "-";
  return text.empty() ? kDash : text;
}

// "23.1 °C, 45 % relative humidity", with what is not known said so.
std::string AmbientText(const Ambient& a) {
  // With one value missing the other is still printed: "23.1 °C, humidity not recorded".
  if (!a.celsius && !a.humidityPercent) return "not recorded";
  return (a.celsius ? Number(*a.celsius) + " \u00b0C" : "temperature not recorded") + ", " +
         (a.humidityPercent ? Number(*a.humidityPercent) + " % relative humidity" : "humidity not recorded");
}

// The instrument as reports print it, with its serial and its own due date.
std::string InstrumentLine(const Instrument& i, const WallTime& time) {
  std::string more;
  if (!i.serial.empty()) more = "serial " + i.serial;
  // `time` is the moment the instrument is judged by. Show passes the time of the run, not the
  // present one.
  if (const std::string due = DueText(i, time); !due.empty()) more += (more.empty() ? "" : ", ") + due;
  return InstrumentText(i) + (more.empty() ? "" : " (" + more + ")");
}

// Prints the fields of the run first, then each range in the order of the work: as found,
// adjustment, as left, and last the uncertainty budget. Empty fields get a word or a dash, so no
// label stands without a value.
void Show(std::ostream& out, const CalibrationRecord& r) {
  out << "Run: " << r.run << "\nSession: " << (r.session.empty() ? "-" : r.session) << "\nKind: " << KindName(r.kind)
      << "\nBoard: " << r.boardIndex << ", model " << r.model << ", board level " << r.boardLevel
      << ", option flags " << r.optionFlags << "\nAsset id: " << OrDash(r.assetId) << "\nProgram: " << r.program << ' '
      << r.version << "\nOperator: " << r.operatorName << "\nTime: " << LocalText(r.time) << " (" << UtcText(r.time)
      << ")\nLaboratory: " << OrDash(r.laboratory) << "\nAddress: " << OrDash(r.laboratoryAddress)
      << "\nEnvironment: " << AmbientText(r.ambient) << '\n';
  for (const Instrument& i : r.instruments) out << "Instrument: " << InstrumentLine(i, r.time) << '\n';
  out << "Saved: " << (r.saved ? "yes" : "no") << "\nBackup file: " << (r.backupFile.empty() ? "none" : r.backupFile)
      << "\nResult: " << Verdict(r) << '\n'
      << RuleStatement(r.rule)
      << "\nCertificate number: " << (r.certificateNumber.empty() ? "not issued" : r.certificateNumber)
      << "\nDue date: " << (r.dueDate.empty() ? "none" : r.dueDate) << '\n';
  for (const RangeResult& range : r.ranges) {
    out << "  " << range.channel << (range.unipolar ? " unipolar" : " bipolar") << ", input configuration "
        << range.inputConfig << ", gain " << range.gain << '\n';
    ShowPoints(out, "as found", range.asFound);
    for (const AdjustmentPoint& a : range.adjustment)
      out << "    adjusted " << a.label << ": code " << a.code << ", correction " << a.offsetCodes << '\n';
    ShowPoints(out, "as left", range.asLeft);
    for (const Contribution& c : range.budget)
      out << "    budget " << c.source << ": " << c.distribution << ", standard uncertainty " << Number(c.standardVolts)
          << " V\n";
  }
}

// Writes one row per point and repeats the run's and the range's fields on it, so a run without
// points does not appear at all. Adjustments and budgets are not exported here. The order of the
// values below must stay that of the header. Lines end in CR LF, as usual for CSV.
void ExportCsv(std::ostream& out, const std::vector<CalibrationRecord>& runs) {
  out << "run,session,board,model,kind,program,version,operator,utc,local,saved,result,channel,input_config,"
         "unipolar,gain,stage,label,expected_code,expected_volts,measured_code,measured_volts,error_codes,"
         "error_volts,tolerance_codes,tolerance_volts,verdict,u_volts,u_codes,u_includes_reference,"
         "certificate_number,due_date\r\n";
  // The two stages are paired with pointers to their points, so one loop body serves both without
  // copying them. A voltage or uncertainty that the record lacks becomes an empty field, not 0,
  // which would read as a measured value.
  for (const CalibrationRecord& r : runs)
    for (const RangeResult& range : r.ranges)
      for (const auto& [stage, points] : {std::pair{"as found", &range.asFound}, std::pair{"as left", &range.asLeft}})
        for (const PointResult& p : *points)
          out << CsvField(r.run) << ',' << CsvField(r.session) << ',' << r.boardIndex << ',' << r.model << ','
              << KindName(r.kind) << ',' << CsvField(r.program) << ',' << CsvField(r.version) << ','
              << CsvField(r.operatorName) << ',' << UtcText(r.time) << ',' << LocalText(r.time) << ','
              << (r.saved ? 1 : 0) << ',' << Verdict(Passed(r)) << ',' << CsvField(range.channel) << ','
              << range.inputConfig << ',' << range.unipolar << ',' << range.gain << ',' << stage << ','
              << CsvField(p.label) << ',' << p.expectedCode << ',' << Number(p.expectedVolts) << ','
              << p.measuredCode << ',' << (p.measuredVolts ? Number(*p.measuredVolts) : "") << ',' << p.errorCodes
              << ',' << Number(p.errorVolts) << ',' << p.toleranceCodes << ',' << Number(p.toleranceVolts) << ','
              << Verdict(p) << ',' << (HasUncertainty(p) ? Number(p.uncertaintyVolts) : "") << ','
              << (HasUncertainty(p) ? Number(p.uncertaintyCodes) : "") << ','
              << (HasUncertainty(p) ? (p.uncertaintyIncludesReference ? "1" : "0") : "") << ','
              << CsvField(r.certificateNumber) << ',' << r.dueDate << "\r\n";
}

// Throws for whatever keeps a command from being done; the import branch, whose warnings tell the
// reason, returns its failure code instead.
int Run(const std::vector<std::string>& args, RecordsCommandServices& services, std::ostream& out,
        std::ostream& err) {
  if (args.empty()) throw Usage{"a command is needed"};
  const std::string& command = args[0];
  std::string error;
  // Opens the store on demand. The commands call it after their argument checks, and a store that
  // cannot be had ends the command with the reason in `error`.
  const auto store = [&]() -> IRecordStore& {
    IRecordStore* s = services.store(error);
    if (!s) throw std::runtime_error(error);
    return *s;
  };
  if (command == "list") {
    const Parsed p = Parse(args, {"--board", "--due", "--since"});
    ExpectPositional(p, 0, "list takes no run");
    IRecordStore& s = store();
    // Read once, so every run of the listing is judged by the same moment.
    const WallTime now = services.clock.Now();
    // Past due is a property of the board, not of the run: with --due, all the runs of a late
    // board that pass the other filters are listed, old and new.
    for (const CalibrationRecord& r : s.Runs({p.board, p.since, std::nullopt}))
      if (!p.due || IsPastDue(DueStateOf(s.LastPassing(r.boardIndex), services.dueMonths), now)) PrintRun(out, r);
    return kRecordsOk;
  }
  if (command == "show") {
    const Parsed p = Parse(args, {});
    ExpectPositional(p, 1, "show takes one RUN");
    const auto r = store().Run(p.positional[0]);
    if (!r) throw std::runtime_error("no run " + p.positional[0]);
    Show(out, *r);
    return kRecordsOk;
  }
  if (command == "export") {
    const Parsed p = Parse(args, {"--format", "--since"});
    ExpectPositional(p, 0, "export takes no run");
    // --format has no default, and this is tested before the store is opened.
    if (!p.format) throw Usage{"export needs --format csv or --format jsonl"};
    const std::vector<CalibrationRecord> runs = store().Runs({std::nullopt, p.since, std::nullopt});
    if (*p.format == "csv")
      ExportCsv(out, runs);
    else
      for (const CalibrationRecord& r : runs) out << ToJsonLine(r) << '\n';
    return kRecordsOk;
  }
  if (command == "import") {
    const Parsed p = Parse(args, {});
    ExpectPositional(p, 1, "import takes one FILE");
    // Warnings are printed whether or not the import succeeded; `imported` alone decides the exit
    // code.
    const ImportResult result = ImportJsonLines(store(), p.positional[0]);
    for (const std::string& warning : result.warnings) err << "kelm-records: " << warning << '\n';
    if (!result.imported) return kRecordsFailed;
    out << result.runs << " runs imported from " << p.positional[0] << '\n';
    return kRecordsOk;
  }
  if (command == "due") {
    const Parsed p = Parse(args, {});
    ExpectPositional(p, 0, "due takes no argument");
    IRecordStore& s = store();
    const WallTime now = services.clock.Now();
    // Remembers a late board until the end, so the remaining boards are still listed before the
    // exit code reports it.
    bool past = false;
    for (const int board : s.Boards()) {
      const DueState state = DueStateOf(s.LastPassing(board), services.dueMonths);
      out << "board " << board << '\t';
      // Such a board has no due date and does not count as past due for the exit code.
      if (!state.lastCalibration) {
        out << "no passing calibration recorded\n";
        continue;
      }
      const bool late = IsPastDue(state, now);
      past = past || late;
      // Counts on DueStateOf giving a due date whenever it gives a last calibration.
      out << "last " << LocalDate(*state.lastCalibration) << "\tdue " << LocalDate(*state.due)
          << (late ? "\tPAST DUE" : "") << '\n';
    }
    return past ? kRecordsPastDue : kRecordsOk;
  }
  if (command == "report") {
    const Parsed p = Parse(args, {"--pdf"});
    ExpectPositional(p, 1, "report takes one RUN");
    // The size test comes first: it keeps size() - 4 from wrapping round on a short name and
    // refuses a bare ".pdf". The ending must be in lower case.
    if (!p.pdf || p.pdf->size() < 5 || p.pdf->compare(p.pdf->size() - 4, 4, ".pdf") != 0)
      throw Usage{"report needs --pdf FILE.pdf"};
    IRecordStore& s = store();
    const auto found = s.Run(p.positional[0]);
    if (!found) throw std::runtime_error("no run " + p.positional[0]);
    IReportWriter* writer = services.reportWriter();
    if (!writer) throw std::runtime_error("no report can be drawn here");
    // A copy, since `found` is const. The certificate is numbered on this copy before it is
    // written, so the report and the line printed below use the same record.
    CalibrationRecord r = *found;
    std::string why;
    NumberCertificate(s, {*found}, services.certificatePrefix, r, why);
    // Replaces the last four characters: "run7.pdf" gives "run7.html" in the same directory.
    const std::string html = p.pdf->substr(0, p.pdf->size() - 4) + ".html";
    if (!writer->Write(r, *p.pdf, html, error)) throw std::runtime_error("the report could not be written: " + error);
    out << "Report written: " << *p.pdf << " and " << html << '\n' << CertificateLine(r.certificateNumber, why) << '\n';
    return kRecordsOk;
  }
  throw Usage{"unknown command " + command};
}

}  // namespace

// The one place where exceptions become exit codes, so none derived from std::exception leaves it.
// Whatever a command wrote to `out` before it failed stays there.
int RunRecordsCommand(const std::vector<std::string>& args, RecordsCommandServices& services, std::ostream& out,
                      std::ostream& err) {
  try {
    return Run(args, services, out, err);
  } catch (const Usage& usage) {
    err << "kelm-records: " << usage.why << "\nTry 'kelm-records --help' for more.\n";
    return kRecordsUsage;
  } catch (const std::exception& failure) {
    err << "kelm-records: " << failure.what() << '\n';
    return kRecordsFailed;
  }
}

}  // namespace kelm::records
