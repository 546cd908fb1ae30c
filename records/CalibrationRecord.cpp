#include "records/CalibrationRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

namespace kelm::records {
namespace {

using nlohmann::json;

json PointJson(const PointResult& p) {
  return {{"label", p.label},
          {"expectedVolts", p.expectedVolts},
          {"expectedCode", p.expectedCode},
          {"measuredCode", p.measuredCode},
          {"errorCodes", p.errorCodes},
          {"errorVolts", p.errorVolts},
          {"toleranceCodes", p.toleranceCodes},
          {"toleranceVolts", p.toleranceVolts},
          {"result", Verdict(p.pass)}};
}

PointResult PointOf(const json& j) {
  PointResult p;
  p.label = j.at("label").get<std::string>();
  p.expectedVolts = j.at("expectedVolts").get<double>();
  p.expectedCode = j.at("expectedCode").get<std::int32_t>();
  p.measuredCode = j.at("measuredCode").get<std::int32_t>();
  p.errorCodes = j.at("errorCodes").get<std::int32_t>();
  p.errorVolts = j.at("errorVolts").get<double>();
  p.toleranceCodes = j.at("toleranceCodes").get<std::int32_t>();
  p.toleranceVolts = j.at("toleranceVolts").get<double>();
  const std::string result = j.at("result").get<std::string>();
  if (result != "PASS" && result != "FAIL") throw std::invalid_argument("result");
  p.pass = result == "PASS";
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
    points.push_back({p.at("label").get<std::string>(), p.at("code").get<std::int32_t>(),
                      p.at("offsetCodes").get<std::int32_t>()});
  return points;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string DateTimeText(std::int64_t seconds) {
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
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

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
  const bool failed = std::any_of(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return !p.pass; });
  return failed && LargestError(asLeft) > LargestError(asFound);
}

std::string CheckVerdict(const std::vector<PointResult>& asFound, const std::vector<PointResult>& asLeft) {
  if (std::all_of(asLeft.begin(), asLeft.end(), [](const PointResult& p) { return p.pass; }))
    return "Verification PASSED";
  if (!MadeWorse(asFound, asLeft)) return "Verification FAILED";
  // The save's constants are in the board now: say plainly that they read
  // worse than those it replaced.
  char text[160];
  std::snprintf(text, sizeof text,
                "Verification FAILED: worse than before the save (largest error %lld codes, %lld as found)",
                static_cast<long long>(LargestError(asLeft)), static_cast<long long>(LargestError(asFound)));
  return text;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

std::string UtcText(const WallTime& time) { return DateTimeText(time.unixSeconds) + "Z"; }

std::string LocalText(const WallTime& time) {
  const int offset = time.offsetMinutes;
  char zone[16];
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
                      {"madeWorse", range.madeWorse}});
  const json j = {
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
      {"instruments", r.instruments},
      {"ranges", ranges},
      {"backupFile", r.backupFile},
      {"saved", r.saved},
      {"result", Verdict(Passed(r))},
  };
  // Replacement characters for bad UTF-8 (a login or file name): the line
  // stays valid JSON whatever it carries.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<CalibrationRecord> FromJsonLine(const std::string& line) {
  try {
    const json j = json::parse(line);
    CalibrationRecord r;
    r.run = j.at("run").get<std::string>();
    const std::string kind = j.at("kind").get<std::string>();
    if (kind != "calibration" && kind != "verification") return std::nullopt;
    r.kind = kind == "calibration" ? RecordKind::Calibration : RecordKind::Verification;
    const json& board = j.at("board");
    r.boardIndex = board.at("index").get<std::int32_t>();
    r.model = board.at("model").get<std::int32_t>();
    r.boardLevel = board.at("boardLevel").get<std::int32_t>();
    r.optionFlags = board.at("optionFlags").get<std::int32_t>();
    r.boardInfoHex = board.at("boardInfo").get<std::string>();
    r.program = j.at("program").get<std::string>();
    r.version = j.at("version").get<std::string>();
    r.time.unixSeconds = SecondsOfUtcText(j.at("utc").get<std::string>());
    r.time.offsetMinutes = j.at("localOffsetMinutes").get<std::int32_t>();
    r.operatorName = j.at("operator").get<std::string>();
    r.instruments = j.at("instruments").get<std::vector<std::string>>();
    for (const json& range : j.at("ranges")) {
      RangeResult rr;
      rr.channel = range.at("channel").get<std::string>();
      rr.inputConfig = range.at("inputConfig").get<std::int32_t>();
      rr.unipolar = range.at("unipolar").get<std::int32_t>();
      rr.gain = range.at("gain").get<std::int32_t>();
      rr.asFound = PointsOf(range.at("asFound"));
      // Records of the first versions carry no adjustment.
      if (const auto a = range.find("adjustment"); a != range.end()) rr.adjustment = AdjustmentOf(*a);
      rr.asLeft = PointsOf(range.at("asLeft"));
      // Older records carry no mark.
      if (const auto worse = range.find("madeWorse"); worse != range.end()) rr.madeWorse = worse->get<bool>();
      r.ranges.push_back(std::move(rr));
    }
    r.backupFile = j.at("backupFile").get<std::string>();
    r.saved = j.at("saved").get<bool>();
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelm::records
