/*
 * Works out when a board is due from its latest passing record, and judges the due dates of
 * instruments. A board's due time is a moment, moved by calendar months and compared in seconds;
 * an instrument's is a date kept as text and compared with the local date of a given time.
 */
#include "records/DueDate.h"

#include <cctype>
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
    // Strictly later, so the records may come in any order, and of two passing in the same second
    // the first stays.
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

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` counts from 0, as tm_mon does, and must be 0 to 11 because it indexes the table:
// DaysIn(1, 2028) is 29.
int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
}

}  // namespace

WallTime AddMonths(const WallTime& time, int months) {
  // Calendar arithmetic in the record's own local time, done in UTC terms
  // so that the machine's time zone plays no part.
  const std::time_t local = static_cast<std::time_t>(time.unixSeconds + time.offsetMinutes * 60);
  std::tm tm{};
  ::gmtime_r(&local, &tm);
  const int total = tm.tm_mon + months;
  // Rounds down for negative totals too: November + 3 makes 13, February of the next year; January
  // - 1 makes -1, December of the year before.
  tm.tm_year += total >= 0 ? total / 12 : (total - 11) / 12;
  tm.tm_mon = ((total % 12) + 12) % 12;
  const int last = DaysIn(tm.tm_mon, tm.tm_year + 1900);
  // Left alone, timegm would carry 31 February over into March.
  if (tm.tm_mday > last) tm.tm_mday = last;
  return {static_cast<std::int64_t>(::timegm(&tm)) - time.offsetMinutes * 60, time.offsetMinutes};
}

// False without a passing record, as there is then no due time; the due second itself already
// counts as past.
bool IsPastDue(const DueState& state, const WallTime& now) {
  return state.due && now.unixSeconds >= state.due->unixSeconds;
}

std::string LocalDate(const WallTime& time) { return LocalText(time).substr(0, 10); }

bool IsCalendarDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Digits are checked first, so that stoi below always has a number to read.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  // The month is checked before DaysIn indexes its table with it. 2027-02-29 fails here, since
  // DaysIn(1, 2027) is 28.
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(month - 1, year);
}

bool IsOverdue(const Instrument& instrument, const WallTime& time) {
  // Dates written alike compare as text.
  return !instrument.calibrationDue.empty() && instrument.calibrationDue < LocalDate(time);
}

std::string DueText(const Instrument& i, const WallTime& time) {
  if (i.calibrationDue.empty()) return {};
  return "calibration due " + i.calibrationDue + (IsOverdue(i, time) ? ", OVERDUE" : "");
}

std::string OverdueText(const Instrument& i) {
  std::string text = i.role.empty() ? std::string("Instrument") : i.role;
  if (!i.identity.empty()) text += " " + i.identity;
  // A serial number that the identity already contains is not written twice.
  if (!i.serial.empty() && i.identity.find(i.serial) == std::string::npos) text += " (serial " + i.serial + ")";
  return text + ": calibration due " + i.calibrationDue;
}

}  // namespace kelm::records
