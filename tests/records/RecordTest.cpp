// Records as lines of JSON, their verdicts, the bench settings and the due dates.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/PrivateProfile.h"
#include "records/BenchSettings.h"
#include "records/DueDate.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records {
namespace {

using test::FullRecord;

WallTime FromLocal(const char* text, int offsetMinutes) {
  std::tm tm{};
  std::sscanf(text, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
              &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return {static_cast<std::int64_t>(::timegm(&tm)) - offsetMinutes * 60, offsetMinutes};
}

TEST(Record, EveryFieldSurvivesItsLine) {
  const CalibrationRecord record = FullRecord();
  const std::string line = ToJsonLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(FromJsonLine(line), record);

  // Readers other than ours see the fields by name, with the verdicts spelt out.
  const auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["utc"], "2026-12-18T19:48:50Z");
  EXPECT_EQ(j["local"], "2026-12-18T20:48:50+01:00");
  EXPECT_EQ(j["board"]["model"], 7301);
  EXPECT_EQ(j["ranges"][0]["asFound"][1]["result"], "FAIL");
  EXPECT_EQ(j["ranges"][0]["asLeft"][4]["errorCodes"], 0);
  EXPECT_EQ(j["ranges"][0]["adjustment"][2]["offsetCodes"], -9);
  EXPECT_EQ(j["result"], "PASS");

  // A record written before the adjustment was kept reads without one.
  auto older = j;
  older["ranges"][0].erase("adjustment");
  CalibrationRecord expected = record;
  expected.ranges[0].adjustment.clear();
  EXPECT_EQ(FromJsonLine(older.dump()), expected);
}

TEST(Record, TheMarkOfARangeMadeWorseSurvivesItsLineAndOlderRecordsReadWithout) {
  CalibrationRecord record = FullRecord();
  record.ranges[0].madeWorse = true;
  const std::string line = ToJsonLine(record);
  EXPECT_EQ(FromJsonLine(line), record);
  auto older = nlohmann::json::parse(line);
  older["ranges"][0].erase("madeWorse");
  record.ranges[0].madeWorse = false;
  EXPECT_EQ(FromJsonLine(older.dump()), record);
}

// Worse means failing and further off than found, by the largest error of
// either sign; within tolerance a range is never worse for a wobble.
TEST(Record, ARangeIsMadeWorseOnlyWhenItFailsFurtherOffThanFound) {
  const auto points = [](std::initializer_list<int> errors) {
    std::vector<PointResult> list;
    for (int e : errors) list.push_back(test::Point("p", 0.0, 0, e, std::abs(e) <= 2, test::kAdcVoltsPerCode, 2));
    return list;
  };
  const struct {
    std::vector<PointResult> found, left;
    bool worse;
  } cases[] = {
      {points({-28, 5, 3}), points({-32, 1, 0, 0, 1}), true},   // failing and 4 codes further
      {points({-28, 5, 3}), points({-28, 1, 0}), false},        // failing, as far as found
      {points({-28, 5, 3}), points({-3, 1, 0}), false},         // failing, yet better
      {points({1, 0, -1}), points({2, -2, 0}), false},          // further, within tolerance
      {points({1, 0, -1}), points({3, 0, 0}), true},            // a good range spoilt
      {points({}), points({9}), false},                         // nothing found to compare with
      {points({9}), points({}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MadeWorse(c.found, c.left), c.worse)
        << LargestError(c.found) << " found, " << LargestError(c.left) << " left";
  PointResult extreme = test::Point("p", 0.0, 0, 0, false);
  extreme.errorCodes = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(LargestError({extreme}), std::int64_t{1} << 31);
}

TEST(Record, LinesThatAreNotWholeRecordsAreRefused) {
  const std::string line = ToJsonLine(FullRecord());
  for (const std::string& bad :
       {line.substr(0, line.size() / 2), std::string("{}"), std::string("[1,2]"), std::string("garbage"),
        std::string(line).replace(line.find("\"PASS\""), 6, "\"MAYBE\""),
        std::string(line).replace(line.find("2026-12-18T19"), 4, "20x6")})
    EXPECT_FALSE(FromJsonLine(bad)) << bad;
}

TEST(Record, PassesOnlyWithEveryAsLeftPointWithinTolerance) {
  CalibrationRecord record = FullRecord();
  EXPECT_TRUE(Passed(record));
  record.ranges[0].asLeft[3].pass = false;
  EXPECT_FALSE(Passed(record));

  record = FullRecord();
  record.saved = false;  // a calibration never saved left nothing behind
  EXPECT_FALSE(Passed(record));
  record.kind = RecordKind::Verification;  // a check saves nothing
  EXPECT_TRUE(Passed(record));

  record.ranges[0].asLeft.clear();  // as found only: nothing was shown to hold
  EXPECT_FALSE(Passed(record));
}

TEST(BenchSettingsFile, DefaultsStandForWhatIsMissingOrMeaningless) {
  MemoryIniReader reader;
  const BenchSettings none = LoadBenchSettings(reader, "/cfg/bench.ini");
  EXPECT_EQ(none.input12BitCodes, 1);
  EXPECT_EQ(none.input16BitCodes, 2);
  EXPECT_EQ(none.outputCodes, 2);
  EXPECT_EQ(none.dueMonths, 12);
  EXPECT_TRUE(none.instruments.empty());

  reader.SetFile("/cfg/bench.ini",
                 "[tolerances]\ninput12bit=3\nInput16Bit=-1\nOutput=0\n"
                 "[Records]\nDueMonths=0\n[Instruments]\nMeter=DMM 7\n");
  const BenchSettings some = LoadBenchSettings(reader, "/cfg/bench.ini");
  EXPECT_EQ(some.InputToleranceCodes(false), 3);
  EXPECT_EQ(some.InputToleranceCodes(true), 2);
  EXPECT_EQ(some.outputCodes, 0);
  EXPECT_EQ(some.dueMonths, 12);
  EXPECT_EQ(some.instruments, std::vector<std::string>{"Meter: DMM 7"});
}

TEST(DueDates, MonthsAreCalendarMonthsInTheRecordsLocalTime) {
  struct Case {
    const char* from;  // local
    int offsetMinutes;
    int months;
    const char* to;
  };
  // At -05:00, 2026-12-31T22:00 local is already 2027 in UTC: the month
  // counted is the local one.
  const Case cases[] = {
      {"2027-01-31T23:30:00+02:00", 120, 1, "2027-02-28T23:30:00+02:00"},
      {"2028-01-31T12:00:00+00:00", 0, 1, "2028-02-29T12:00:00+00:00"},
      {"2026-12-31T22:00:00-05:00", -300, 12, "2027-12-31T22:00:00-05:00"},
      {"2026-03-15T08:00:00+01:00", 60, 24, "2028-03-15T08:00:00+01:00"},
      {"2026-11-30T08:00:00+00:00", 0, 3, "2027-02-28T08:00:00+00:00"},
  };
  for (const Case& c : cases) {
    const WallTime from = FromLocal(c.from, c.offsetMinutes);
    ASSERT_EQ(LocalText(from), c.from);
    EXPECT_EQ(LocalText(AddMonths(from, c.months)), c.to) << c.from;
  }
}

TEST(DueDates, TheLatestPassingRecordSetsTheDate) {
  CalibrationRecord older = FullRecord();
  older.time.unixSeconds -= 86400 * 30;
  CalibrationRecord failed = FullRecord();
  failed.time.unixSeconds += 86400 * 10;
  failed.ranges[0].asLeft[0].pass = false;
  const DueState state = DueStateOf({FullRecord(), failed, older}, 12);
  ASSERT_TRUE(state.lastCalibration);
  EXPECT_EQ(*state.lastCalibration, FullRecord().time);
  EXPECT_EQ(LocalDate(*state.due), "2027-12-18");

  WallTime now = *state.due;
  now.unixSeconds -= 1;
  EXPECT_FALSE(IsPastDue(state, now));
  now.unixSeconds += 1;
  EXPECT_TRUE(IsPastDue(state, now));

  const DueState never = DueStateOf({failed}, 12);
  EXPECT_FALSE(never.lastCalibration);
  EXPECT_FALSE(IsPastDue(never, now));  // never calibrated is not "past due"
}

}  // namespace
}  // namespace kelm::records
