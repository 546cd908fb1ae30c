#include "records/CalibrationRecord.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "records/DetailsText.h"

namespace kelm::records {
namespace {

using nlohmann::json;

// A whole number of the range asked for: a line from a hostile or broken
// writer may carry 3.2e22 or 1e400 where a code belongs, and converting
// such a value to an integer is undefined.
std::int64_t IntOf(const json& j, std::int64_t lowest, std::int64_t highest) {
  std::int64_t value = 0;
  if (j.is_number_unsigned()) {
    const std::uint64_t u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(highest)) throw std::out_of_range("integer");
    value = static_cast<std::int64_t>(u);
  } else if (j.is_number_integer()) {
    value = j.get<std::int64_t>();
  } else {
    throw std::invalid_argument("integer");
  }
  if (value < lowest || value > highest) throw std::out_of_range("integer");
  return value;
}

std::int32_t Int32Of(const json& j) {
  return static_cast<std::int32_t>(IntOf(j, INT32_MIN, INT32_MAX));
}

double RealOf(const json& j) {
  if (!j.is_number() || !std::isfinite(j.get<double>())) throw std::invalid_argument("number");
  return j.get<double>();
}

json InstrumentJson(const Instrument& i) {
  return {{"role", i.role},   {"resource", i.resource}, {"maker", i.maker},      {"model", i.model},
          {"serial", i.serial}, {"firmware", i.firmware}, {"identity", i.identity},
          {"calibrationDue", i.calibrationDue}};
}

Instrument InstrumentOf(const json& j) {
  // Records of the first versions name an instrument by a line of text.
  if (j.is_string()) return InstrumentOfSetting(j.get<std::string>());
  return {j.at("role").get<std::string>(),   j.at("resource").get<std::string>(),
          j.at("maker").get<std::string>(),  j.at("model").get<std::string>(),
          j.at("serial").get<std::string>(), j.at("firmware").get<std::string>(),
          j.at("identity").get<std::string>(),
          // Records from before instruments' due dates were kept lack it.
          j.contains("calibrationDue") ? j.at("calibrationDue").get<std::string>() : std::string()};
}

json PointJson(const PointResult& p) {
  json j = {{"label", p.label},
          {"expectedVolts", p.expectedVolts},
          {"expectedCode", p.expectedCode},
          {"measuredCode", p.measuredCode},
          {"errorCodes", p.errorCodes},
          {"errorVolts", p.errorVolts},
          {"toleranceCodes", p.toleranceCodes},
          {"toleranceVolts", p.toleranceVolts},
          {"result", Verdict(p)},
          {"uncertaintyVolts", p.uncertaintyVolts},
          {"uncertaintyCodes", p.uncertaintyCodes},
          {"uncertaintyIncludesReference", p.uncertaintyIncludesReference}};
  if (p.measuredVolts) j["measuredVolts"] = *p.measuredVolts;
  return j;
}

PointResult PointOf(const json& j) {
  PointResult p;
  p.label = j.at("label").get<std::string>();
  p.expectedVolts = RealOf(j.at("expectedVolts"));
  p.expectedCode = Int32Of(j.at("expectedCode"));
  p.measuredCode = Int32Of(j.at("measuredCode"));
  if (const auto v = j.find("measuredVolts"); v != j.end()) p.measuredVolts = RealOf(*v);
  p.errorCodes = Int32Of(j.at("errorCodes"));
  p.errorVolts = RealOf(j.at("errorVolts"));
  p.toleranceCodes = Int32Of(j.at("toleranceCodes"));
  p.toleranceVolts = RealOf(j.at("toleranceVolts"));
  const std::string result = j.at("result").get<std::string>();
  if (result != "PASS" && result != "FAIL" && result != "CONDITIONAL") throw std::invalid_argument("result");
  p.pass = result == "PASS";
  p.conditional = result == "CONDITIONAL";
  // Records from before uncertainties were kept carry none.
  if (const auto u = j.find("uncertaintyVolts"); u != j.end()) {
    p.uncertaintyVolts = RealOf(*u);
    p.uncertaintyCodes = RealOf(j.at("uncertaintyCodes"));
    p.uncertaintyIncludesReference = j.at("uncertaintyIncludesReference").get<bool>();
  }
  return p;
}

json PointsJson(const std::vector<PointResult>& points) {
  json list = json::array();
  for (const PointResult& p : points) list.push_back(PointJson(p));
  return list;
}

std::vector<PointResult> PointsOf(const json& j) {
  std::vector<PointResult> points;
  for (const json& p : j) points.push_back(PointOf(p));
  return points;
}

json AdjustmentJson(const std::vector<AdjustmentPoint>& points) {
  json list = json::array();
  for (const AdjustmentPoint& p : points)
    list.push_back({{"label", p.label}, {"code", p.code}, {"offsetCodes", p.offsetCodes}});
  return list;
}

std::vector<AdjustmentPoint> AdjustmentOf(const json& j) {
  std::vector<AdjustmentPoint> points;
  for (const json& p : j)
    points.push_back({p.at("label").get<std::string>(), Int32Of(p.at("code")), Int32Of(p.at("offsetCodes"))});
  return points;
}

json BudgetJson(const std::vector<Contribution>& budget) {
  json list = json::array();
  for (const Contribution& c : budget)
    list.push_back({{"source", c.source}, {"distribution", c.distribution}, {"standardVolts", c.standardVolts}});
  return list;
}

std::vector<Contribution> BudgetOf(const json& j) {
  std::vector<Contribution> budget;
  for (const json& c : j)
    budget.push_back({c.at("source").get<std::string>(), c.at("distribution").get<std::string>(),
                      RealOf(c.at("standardVolts"))});
  return budget;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Moves the origin to 1 March of year 0, so that a leap day falls at the end of the counted
  // year. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year,
  // which comes out as 1970-01-01.
  z += 719468;
  // An era is 400 years or 146097 days. Division truncates toward zero, so a negative z is lowered
  // first to round down and keep doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, five of them taking 153 days; 10 and 11 are January and
  // February, which belong to the next civil year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string DateTimeText(std::int64_t seconds) {
  // Rounds down before 1970 as well: second -1 gives day -1 and rest 86399, hence
  // 1969-12-31T23:59:59, where plain division would leave a negative time of day.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t rest = seconds - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

std::int64_t SecondsOfUtcText(const std::string& text) {
  int y, mo, d, h, mi, s;
  char zone = 0;
  // sscanf ignores what follows its last conversion, so the length check is what refuses trailing
  // text; 1970-01-01T00:00:00Z has 20 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &zone) != 7 ||
      zone != 'Z' || text.size() != 20)
    throw std::invalid_argument("utc");
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; mktime would apply the machine's own time zone.
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

Instrument InstrumentOfSetting(const std::string& text) {
  Instrument i;
  const auto colon = text.find(": ");
  if (colon == std::string::npos) {
    i.identity = text;
    return i;
  }
  i.role = text.substr(0, colon);
  i.identity = text.substr(colon + 2);
  return i;
}

std::string InstrumentText(const Instrument& i) {
  std::string text = i.role.empty() ? i.identity : i.role + ": " + i.identity;
  if (!i.resource.empty()) text += " at " + i.resource;
  return text;
}

Instrument IdentifiedInstrument(std::string role, std::string resource, std::string identity) {
  Instrument i;
  i.role = std::move(role);
  i.resource = std::move(resource);
  std::string* fields[] = {&i.maker, &i.model, &i.serial, &i.firmware};
  std::size_t start = 0;
  for (std::size_t f = 0; f < 4 && start <= identity.size(); ++f) {
    // The firmware field takes the rest: some instruments put commas in it.
    const auto comma = f == 3 ? std::string::npos : identity.find(',', start);
    *fields[f] = Trimmed(identity.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  i.identity = std::move(identity);
  return i;
}

// Only as-left points count, and there must be at least one, so a calibration just saved but not
// yet verified does not pass.
bool Passed(const CalibrationRecord& record) {
  if (record.kind == RecordKind::Calibration && !record.saved) return false;
  bool any = false;
  for (const RangeResult& range : record.ranges)
    for (const PointResult& p : range.asLeft) {
      if (!p.pass) return false;
      any = true;
    }
  return any;
}

std::int64_t LargestError(const std::vector<PointResult>& points) {
  std::int64_t largest = 0;
  for (const PointResult& p : points) largest = std::max(largest, std::abs(std::int64_t{p.errorCodes}));
  return largest;
}

bool MadeWorse(const std::vector<PointResult>& asFound, const std::vector<PointResult>& asLeft) {
  if (asFound.empty() || asLeft.empty()) return false;
  // A conditional point may well be within its tolerance: only a failed one
  // shows the range worse.
  const bool failed =
      std::any_of(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return !p.pass && !p.conditional; });
  return failed && LargestError(asLeft) > LargestError(asFound);
}

std::string CheckVerdict(const std::vector<PointResult>& asFound, const std::vector<PointResult>& asLeft) {
  if (std::all_of(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return p.pass; }))
    return "Verification PASSED";
  const auto conditional = std::count_if(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return p.conditional; });
  const bool failed =
      std::any_of(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return !p.pass && !p.conditional; });
  if (!failed) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Verification CONDITIONAL: %lld point%s within the uncertainty of the tolerance's edge",
                  static_cast<long long>(conditional), conditional == 1 ? "" : "s");
    return text;
  }
  if (!MadeWorse(asFound, asLeft)) return "Verification FAILED";
  // The save's constants are in the board now: say plainly that they read
  // worse than those it replaced.
  char text[160];
  std::snprintf(text, sizeof text,
                "Verification FAILED: worse than before the save (largest error %lld codes, %lld as found)",
                static_cast<long long>(LargestError(asLeft)), static_cast<long long>(LargestError(asFound)));
  return text;
}

bool Complete(const CalibrationRecord& record) {
  return record.kind == RecordKind::Verification ||
         std::any_of(record.ranges.begin(), record.ranges.end(),
                     [](const RangeResult& range) { return !range.asLeft.empty(); });
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

const char* Verdict(const PointResult& point) {
  return point.conditional ? VerdictText(PointVerdict::Conditional) : Verdict(point.pass);
}

const char* Verdict(const CalibrationRecord& record) {
  if (Passed(record)) return Verdict(true);
  if (record.kind == RecordKind::Calibration && !record.saved) return Verdict(false);
  bool conditional = false;
  for (const RangeResult& range : record.ranges)
    for (const PointResult& p : range.asLeft) {
      if (!p.pass && !p.conditional) return Verdict(false);
      conditional = conditional || p.conditional;
    }
  return conditional ? VerdictText(PointVerdict::Conditional) : Verdict(false);
}

void Judge(PointResult& point, const Uncertainty& uncertainty, DecisionRule rule) {
  point.uncertaintyVolts = uncertainty.expandedVolts;
  point.uncertaintyCodes = uncertainty.expandedCodes;
  point.uncertaintyIncludesReference = uncertainty.includesReference;
  // Judged in codes, as points were before U was known: under simple
  // acceptance a verdict stays what it always was.
  const PointVerdict verdict = Decide(rule, point.errorCodes, point.toleranceCodes, uncertainty.expandedCodes);
  point.pass = verdict == PointVerdict::Pass;
  point.conditional = verdict == PointVerdict::Conditional;
}

void AddToBudget(std::vector<Contribution>& budget, const std::vector<Contribution>& terms) {
  for (const Contribution& term : terms) {
    const auto same = std::find_if(budget.begin(), budget.end(),
                                   [&](const Contribution& c) { return c.source == term.source; });
    if (same == budget.end())
      budget.push_back(term);
    else if (term.standardVolts > same->standardVolts)
      *same = term;
  }
}

const char* RuleName(DecisionRule rule) { return rule == DecisionRule::Guarded ? "guarded" : "simple"; }

std::optional<DecisionRule> RuleOfName(const std::string& name) {
  if (name == "simple") return DecisionRule::Simple;
  if (name == "guarded") return DecisionRule::Guarded;
  return std::nullopt;
}

std::string UtcText(const WallTime& time) { return DateTimeText(time.unixSeconds) + "Z"; }

std::string LocalText(const WallTime& time) {
  const int offset = time.offsetMinutes;
  char zone[16];
  // The sign is written apart because dividing would lose it: -30 minutes gives hour 0, yet must
  // read -00:30.
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return DateTimeText(time.unixSeconds + offset * 60) + zone;
}

std::string ToJsonLine(const CalibrationRecord& r) {
  json ranges = json::array();
  for (const RangeResult& range : r.ranges)
    ranges.push_back({{"channel", range.channel},
                      {"inputConfig", range.inputConfig},
                      {"unipolar", range.unipolar},
                      {"gain", range.gain},
                      {"asFound", PointsJson(range.asFound)},
                      {"adjustment", AdjustmentJson(range.adjustment)},
                      {"asLeft", PointsJson(range.asLeft)},
                      {"madeWorse", range.madeWorse},
                      {"budget", BudgetJson(range.budget)}});
  json instruments = json::array();
  for (const Instrument& i : r.instruments) instruments.push_back(InstrumentJson(i));
  json j = {
      {"run", r.run},
      {"kind", r.kind == RecordKind::Calibration ? "calibration" : "verification"},
      {"board",
       {{"index", r.boardIndex},
        {"model", r.model},
        {"boardLevel", r.boardLevel},
        {"optionFlags", r.optionFlags},
        {"boardInfo", r.boardInfoHex}}},
      {"program", r.program},
      {"version", r.version},
      {"utc", UtcText(r.time)},
      {"local", LocalText(r.time)},
      {"localOffsetMinutes", r.time.offsetMinutes},
      {"operator", r.operatorName},
      {"instruments", instruments},
      {"ranges", ranges},
      {"backupFile", r.backupFile},
      {"saved", r.saved},
      {"result", Verdict(Passed(r))},
      {"decisionRule", RuleName(r.rule)},
  };
  if (!r.session.empty()) j["session"] = r.session;
  if (!r.laboratory.empty()) j["laboratory"] = r.laboratory;
  if (!r.laboratoryAddress.empty()) j["laboratoryAddress"] = r.laboratoryAddress;
  if (!r.assetId.empty()) j["assetId"] = r.assetId;
  if (r.ambient.celsius) j["ambientCelsius"] = *r.ambient.celsius;
  if (r.ambient.humidityPercent) j["ambientHumidityPercent"] = *r.ambient.humidityPercent;
  if (!r.certificateNumber.empty()) j["certificateNumber"] = r.certificateNumber;
  if (!r.dueDate.empty()) j["dueDate"] = r.dueDate;
  // Replacement characters for bad UTF-8 (a login or file name): the line
  // stays valid JSON whatever it carries.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<CalibrationRecord> FromJsonLine(const std::string& line) {
  try {
    const json j = json::parse(line);
    CalibrationRecord r;
    r.run = j.at("run").get<std::string>();
    if (const auto s = j.find("session"); s != j.end()) r.session = s->get<std::string>();
    // Records from before the run's identity was kept lack these.
    if (const auto l = j.find("laboratory"); l != j.end()) r.laboratory = l->get<std::string>();
    if (const auto a = j.find("laboratoryAddress"); a != j.end()) r.laboratoryAddress = a->get<std::string>();
    if (const auto a = j.find("assetId"); a != j.end()) r.assetId = a->get<std::string>();
    if (const auto t = j.find("ambientCelsius"); t != j.end()) r.ambient.celsius = RealOf(*t);
    if (const auto h = j.find("ambientHumidityPercent"); h != j.end()) r.ambient.humidityPercent = RealOf(*h);
    if (const auto c = j.find("certificateNumber"); c != j.end()) r.certificateNumber = c->get<std::string>();
    if (const auto d = j.find("dueDate"); d != j.end()) r.dueDate = d->get<std::string>();
    const std::string kind = j.at("kind").get<std::string>();
    if (kind != "calibration" && kind != "verification") return std::nullopt;
    r.kind = kind == "calibration" ? RecordKind::Calibration : RecordKind::Verification;
    const json& board = j.at("board");
    r.boardIndex = Int32Of(board.at("index"));
    r.model = Int32Of(board.at("model"));
    r.boardLevel = Int32Of(board.at("boardLevel"));
    r.optionFlags = Int32Of(board.at("optionFlags"));
    r.boardInfoHex = board.at("boardInfo").get<std::string>();
    r.program = j.at("program").get<std::string>();
    r.version = j.at("version").get<std::string>();
    r.time.unixSeconds = SecondsOfUtcText(j.at("utc").get<std::string>());
    // Local time is never more than a day off UTC.
    r.time.offsetMinutes = static_cast<std::int32_t>(IntOf(j.at("localOffsetMinutes"), -1440, 1440));
    r.operatorName = j.at("operator").get<std::string>();
    for (const json& i : j.at("instruments")) r.instruments.push_back(InstrumentOf(i));
    for (const json& range : j.at("ranges")) {
      RangeResult rr;
      rr.channel = range.at("channel").get<std::string>();
      rr.inputConfig = Int32Of(range.at("inputConfig"));
      rr.unipolar = Int32Of(range.at("unipolar"));
      rr.gain = Int32Of(range.at("gain"));
      rr.asFound = PointsOf(range.at("asFound"));
      // Records of the first versions carry no adjustment.
      if (const auto a = range.find("adjustment"); a != range.end()) rr.adjustment = AdjustmentOf(*a);
      // Earlier versions wrote a bipolar input's codes as the board's
      // unsigned 16-bit samples (33359 for -32177): read back signed.
      if (rr.channel == "ADC0" && rr.unipolar == 0)
        for (AdjustmentPoint& p : rr.adjustment)
          if (p.code > 32767 && p.code <= 65535) p.code -= 65536;
      rr.asLeft = PointsOf(range.at("asLeft"));
      // Older records carry no mark.
      if (const auto worse = range.find("madeWorse"); worse != range.end()) rr.madeWorse = worse->get<bool>();
      if (const auto budget = range.find("budget"); budget != range.end()) rr.budget = BudgetOf(*budget);
      r.ranges.push_back(std::move(rr));
    }
    r.backupFile = j.at("backupFile").get<std::string>();
    r.saved = j.at("saved").get<bool>();
    // Records from before the rule was kept were judged by simple acceptance.
    if (const auto rule = j.find("decisionRule"); rule != j.end()) {
      const auto known = RuleOfName(rule->get<std::string>());
      if (!known) return std::nullopt;
      r.rule = *known;
    }
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelm::records
