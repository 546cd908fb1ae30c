#include "records/DueDate.h"

#include <ctime>

namespace kelm::records {

WallTime SystemWallClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {static_cast<std::int64_t>(now), static_cast<std::int32_t>(local.tm_gmtoff / 60)};
}

DueState DueStateOf(const std::vector<CalibrationRecord>& records, int dueMonths) {
  std::optional<WallTime> last;
  for (const CalibrationRecord& record : records) {
    if (!Passed(record)) continue;
    if (!last || record.time.unixSeconds > last->unixSeconds) last = record.time;
  }
  return DueStateOf(last, dueMonths);
}

DueState DueStateOf(const std::optional<WallTime>& lastPassing, int dueMonths) {
  DueState state;
  state.lastCalibration = lastPassing;
  if (lastPassing) state.due = AddMonths(*lastPassing, dueMonths);
  return state;
}

WallTime AddMonths(const WallTime& time, int months) {
  // Calendar arithmetic in the record's own local time, done in UTC terms
  // so that the machine's time zone plays no part.
  const std::time_t local = static_cast<std::time_t>(time.unixSeconds + time.offsetMinutes * 60);
  std::tm tm{};
  ::gmtime_r(&local, &tm);
  const int total = tm.tm_mon + months;
  tm.tm_year += total >= 0 ? total / 12 : (total - 11) / 12;
  tm.tm_mon = ((total % 12) + 12) % 12;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = tm.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[tm.tm_mon] + (tm.tm_mon == 1 && leap ? 1 : 0);
  if (tm.tm_mday > last) tm.tm_mday = last;
  return {static_cast<std::int64_t>(::timegm(&tm)) - time.offsetMinutes * 60, time.offsetMinutes};
}

bool IsPastDue(const DueState& state, const WallTime& now) {
  return state.due && now.unixSeconds >= state.due->unixSeconds;
}

std::string LocalDate(const WallTime& time) { return LocalText(time).substr(0, 10); }

}  // namespace kelm::records
