#pragma once
// When a board was last calibrated and when it is due again, from its
// records; and the calendar clock these dates are read against.

#include <optional>

#include "records/CalibrationRecord.h"

namespace kelm::records {

class IWallClock {
 public:
  virtual ~IWallClock() = default;
  virtual WallTime Now() = 0;
};

// The system's time and the local offset in force now.
class SystemWallClock final : public IWallClock {
 public:
  WallTime Now() override;
};

class FixedWallClock final : public IWallClock {
 public:
  explicit FixedWallClock(WallTime now) : now_(now) {}
  WallTime Now() override { return now_; }
  void Set(WallTime now) { now_ = now; }

 private:
  WallTime now_;
};

struct DueState {
  std::optional<WallTime> lastCalibration;  // the latest passing record
  std::optional<WallTime> due;              // lastCalibration + the interval
};

// A verification that passes counts as well as a calibration: the board was
// found within its tolerances.
DueState DueStateOf(const std::vector<CalibrationRecord>& records, int dueMonths);
// The same from the time of the latest passing record, as a store finds it.
DueState DueStateOf(const std::optional<WallTime>& lastPassing, int dueMonths);
// `months` calendar months later in the same local time of day; a day the
// month lacks becomes its last (31 January + 1 month: 28 or 29 February).
WallTime AddMonths(const WallTime& time, int months);
bool IsPastDue(const DueState& state, const WallTime& now);
// "2026-12-18" in the record's local time.
std::string LocalDate(const WallTime& time);
// Whether `text` is a day of the calendar written as LocalDate writes it.
bool IsCalendarDate(const std::string& text);
// Whether the instrument's own calibration was past due on the local day of
// `time` (the due day itself is still in date).
bool IsOverdue(const Instrument& instrument, const WallTime& time);
// "calibration due 2027-06-30", with ", OVERDUE" when it was past due at
// `time` (the record's); empty for an instrument without a due date.
std::string DueText(const Instrument& instrument, const WallTime& time);
// "Source KELM EMU DMM 7 (serial 1234): calibration due 2026-11-30", for a
// warning or a refusal to name the instrument.
std::string OverdueText(const Instrument& instrument);

}  // namespace kelm::records
