// Records as lines of JSON, their verdicts, the bench settings and the due dates.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

// Turns a local time as written into the moment it names. The scan stops after the seconds, so the
// offset at the end of the text is not read and offsetMinutes must agree with it. For
// 2026-12-18T23:30:00-05:00 with -300, timegm first takes 23:30 as UTC, and subtracting -18000
// seconds gives 04:30 UTC on the 19th.
WallTime FromLocal(const char* text, int offsetMinutes) {
  std::tm tm{};
  std::sscanf(text, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
              &tm.tm_min, &tm.tm_sec);
  // A tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return {static_cast<std::int64_t>(::timegm(&tm)) - offsetMinutes * 60, offsetMinutes};
}

TEST(Record, EveryFieldSurvivesItsLine) {
  const CalibrationRecord record = FullRecord();
  const std::string line = ToJsonLine(record);
  // A file holds one record per line, so a line break inside a record would cut it in two for the
  // reader.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(FromJsonLine(line), record);

  // Readers other than ours see the fields by name, with the verdicts spelt out.
  const auto j = nlohmann::json::parse(line);
  // Both texts come from the one stored moment, 1797623330 with an offset of 60 minutes, and
  // differ by that hour.
  EXPECT_EQ(j["utc"], "2026-12-18T19:48:50Z");
  EXPECT_EQ(j["local"], "2026-12-18T20:48:50+01:00");
  EXPECT_EQ(j["board"]["model"], 7301);
  // This is the zero point found at code 12, with a tolerance of 1 code.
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

TEST(Record, UncertaintiesBudgetsAndTheRuleSurviveTheLineAndOlderRecordsReadWithout) {
  const CalibrationRecord record = test::JudgedRecord();
  const std::string line = ToJsonLine(record);
  EXPECT_EQ(FromJsonLine(line), record);
  auto j = nlohmann::json::parse(line);
  // The point's pass and conditional flags share this one word in the line, and reading it back
  // has to restore both.
  EXPECT_EQ(j["ranges"][0]["asLeft"][1]["result"], "CONDITIONAL");
  EXPECT_EQ(j["decisionRule"], "guarded");
  EXPECT_EQ(j["result"], "FAIL") << "a conditional point is no pass";

  auto older = j;
  older.erase("decisionRule");
  older["ranges"][0].erase("budget");
  // Erasing a key that a point does not have does nothing, so the loop needs no check for which
  // points carry an uncertainty.
  for (auto& p : older["ranges"][0]["asLeft"])
    for (const char* key : {"uncertaintyVolts", "uncertaintyCodes", "uncertaintyIncludesReference"}) p.erase(key);
  // A line without uncertainties knows only PASS and FAIL, so the undecided point has to be turned
  // into a plain failure to look like an older one.
  older["ranges"][0]["asLeft"][1]["result"] = "FAIL";
  // Built from FullRecord and not from JudgedRecord, so that any trace of the budget, rule or
  // uncertainty left after reading shows up as a difference.
  CalibrationRecord expected = FullRecord();
  expected.ranges[0].asLeft[1].pass = false;
  EXPECT_EQ(FromJsonLine(older.dump()), expected);

  // A missing rule reads as the default, as just shown, but an unknown word refuses the whole
  // line: the verdicts cannot be understood without knowing the rule behind them.
  j["decisionRule"] = "lenient";
  EXPECT_FALSE(FromJsonLine(j.dump())) << "a rule nobody knows is no record";
}

TEST(Record, TheMarkOfARangeMadeWorseSurvivesItsLineAndOlderRecordsReadWithout) {
  CalibrationRecord record = FullRecord();
  // The mark is set by hand on a range whose points all pass; the line must carry it as stored,
  // not work it out again from the points.
  record.ranges[0].madeWorse = true;
  const std::string line = ToJsonLine(record);
  EXPECT_EQ(FromJsonLine(line), record);
  auto older = nlohmann::json::parse(line);
  // Without the key the mark reads as false.
  older["ranges"][0].erase("madeWorse");
  record.ranges[0].madeWorse = false;
  EXPECT_EQ(FromJsonLine(older.dump()), record);
}

// Worse means failing and further off than found, by the largest error of
// either sign; within tolerance a range is never worse for a wobble.
TEST(Record, ARangeIsMadeWorseOnlyWhenItFailsFurtherOffThanFound) {
  // Makes one point per error. The expected code is 0, so the measured code is the error itself,
  // and a point passes up to 2 codes either way.
  const auto points = [](std::initializer_list<int> errors) {
    std::vector<PointResult> list;
    for (int e : errors) list.push_back(test::Point("p", 0.0, 0, e, std::abs(e) <= 2, test::kAdcVoltsPerCode, 2));
    return list;
  };
  // The lists may differ in length because the largest errors are compared, not point with point.
  // In the first case 32 is more than 28 and beyond the 2 codes, so the range is worse; in the
  // fourth 2 is more than 1 but still passes. With either list empty there is no comparison and
  // the answer is false.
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
  // The magnitude of the lowest 32-bit number is 2147483648, one more than a 32-bit int holds, so
  // LargestError has to widen before it drops the sign.
  PointResult extreme = test::Point("p", 0.0, 0, 0, false);
  extreme.errorCodes = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(LargestError({extreme}), std::int64_t{1} << 31);
}

// Guarded acceptance's undecided points: the window says so unless a point
// failed outright, and they never mark a range worse by themselves.
TEST(Record, AConditionalPointIsNoPassAndNoFailureInTheCheckVerdict) {
  // Pass is false although an error of 2 codes is no larger than the tolerance of 2: only the
  // conditional flag tells such a point from a failed one.
  const auto conditional = [](int error) {
    PointResult p = test::Point("p", 0.0, 0, error, false, test::kAdcVoltsPerCode, 2);
    p.conditional = true;
    return p;
  };
  const auto plain = [](int error) { return test::Point("p", 0.0, 0, error, std::abs(error) <= 2, test::kAdcVoltsPerCode, 2); };
  // One failed point outweighs the conditional ones. In the third case 3 codes left against 1
  // found adds the remark about being worse; in the fourth 3 is less than the 5 found. The first
  // two cases also cover the singular and plural of the count.
  const struct {
    std::vector<PointResult> found, left;
    const char* verdict;
  } cases[] = {
      {{plain(1)}, {plain(0), conditional(2)}, "Verification CONDITIONAL: 1 point within the uncertainty"},
      {{plain(1)}, {conditional(-2), conditional(2)}, "Verification CONDITIONAL: 2 points within"},
      {{plain(1)}, {conditional(2), plain(3)}, "Verification FAILED: worse than before the save"},
      {{plain(5)}, {conditional(2), plain(3)}, "Verification FAILED"},
  };
  // rfind with position 0 matches only at the start, so the table gives just the beginning of each
  // verdict.
  for (const auto& c : cases) EXPECT_EQ(CheckVerdict(c.found, c.left).rfind(c.verdict, 0), 0u) << CheckVerdict(c.found, c.left);
  // The error grew from 0 to 2 codes, yet nothing failed outright, so the range is not worse.
  EXPECT_FALSE(MadeWorse({plain(0)}, {conditional(2)}));
  EXPECT_STREQ(Verdict(conditional(2)), "CONDITIONAL");
}

TEST(Record, LinesThatAreNotWholeRecordsAreRefused) {
  const std::string line = ToJsonLine(FullRecord());
  // Covers a line cut in half, JSON that is no record, text that is no JSON, an unknown verdict
  // and an unreadable date. The search for T19 finds the UTC time, because the local one has T20.
  for (const std::string& bad :
       {line.substr(0, line.size() / 2), std::string("{}"), std::string("[1,2]"), std::string("garbage"),
        std::string(line).replace(line.find("\"PASS\""), 6, "\"MAYBE\""),
        std::string(line).replace(line.find("2026-12-18T19"), 4, "20x6")})
    EXPECT_FALSE(FromJsonLine(bad)) << bad;
}

// Numbers no writer of ours makes, put where a code, a count of minutes or
// volts belong: refused, never converted (which would be undefined).
TEST(Record, HugeAndHostileNumbersAreRefused) {
  const std::string line = ToJsonLine(FullRecord());
  // Each case swaps the value of a single field in an otherwise good line, so a refusal can only
  // come from that value.
  struct Case {
    const char* field;  // as it stands in the line
    const char* value;
  };
  // The values sit just past a limit or far beyond it, or have the wrong type. 1441 minutes is one
  // more than a day, and 2147483648 and -2147483649 are one outside a 32-bit int.
  // 18446744073709551615 fits an unsigned 64-bit number but would wrap if narrowed, and 1e400 is
  // more than a double can hold. A fraction, a quoted number and null are refused too.
  const Case cases[] = {
      {"\"localOffsetMinutes\":60", "3.246e22"},
      {"\"localOffsetMinutes\":60", "2147483647"},
      {"\"localOffsetMinutes\":60", "1441"},
      {"\"localOffsetMinutes\":60", "-1441"},
      {"\"localOffsetMinutes\":60", "60.5"},
      {"\"measuredCode\":-2014", "3.246e22"},
      {"\"measuredCode\":-2014", "2147483648"},
      {"\"measuredCode\":-2014", "-2147483649"},
      {"\"measuredCode\":-2014", "18446744073709551615"},
      {"\"measuredCode\":-2014", "\"-2014\""},
      {"\"offsetCodes\":15", "1e300"},
      {"\"gain\":1", "99999999999"},
      {"\"index\":3", "-1e19"},
      {"\"expectedVolts\":-9.765625", "null"},
      {"\"expectedVolts\":-9.765625", "1e400"},
  };
  for (const Case& c : cases) {
    std::string bad = line;
    const auto at = bad.find(c.field);
    // Stops here if FullRecord or the way lines are written changes, since a replace at npos would
    // throw.
    ASSERT_NE(at, std::string::npos) << c.field;
    // Keeps the name up to and including its colon and puts the new value behind it.
    bad.replace(at, std::strlen(c.field), std::string(c.field).substr(0, std::string(c.field).find(':') + 1) + c.value);
    EXPECT_FALSE(FromJsonLine(bad)) << c.field << " = " << c.value;
  }
  // The edges that mean something still read.
  std::string edge = line;
  // 23 is the length of the text replaced, quotes and colon included. A full day behind UTC is the
  // last offset accepted on that side.
  edge.replace(edge.find("\"localOffsetMinutes\":60"), 23, "\"localOffsetMinutes\":-1440");
  ASSERT_TRUE(FromJsonLine(edge));
  EXPECT_EQ(FromJsonLine(edge)->time.offsetMinutes, -1440);
}

// Earlier versions named instruments by a line of text and wrote a bipolar
// input's adjustment codes as the board's unsigned samples.
TEST(Record, EarlierLinesReadWithSignedCodesAndTheirInstruments) {
  auto j = nlohmann::json::parse(ToJsonLine(FullRecord()));
  // Two plain strings in braces become a JSON array. Pairs in braces, each starting with a string,
  // would become an object instead.
  j["instruments"] = {"Source: bench source 1", "DMM 7"};
  // As a signed 16-bit number this is 33359 - 65536 = -32177, the code expected below.
  j["ranges"][0]["adjustment"][0]["code"] = 33359;
  auto r = FromJsonLine(j.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ranges[0].adjustment[0].code, -32177);
  // Text before the colon becomes the role and the rest the identity. A line without a colon has
  // no role and is kept whole as the identity.
  EXPECT_EQ(r->instruments, (std::vector<Instrument>{{"Source", "", "", "", "", "", "bench source 1", ""},
                                                     {"", "", "", "", "", "", "DMM 7", ""}}));
  // Identified instruments from before their due dates were kept.
  j["instruments"] = nlohmann::json::parse(ToJsonLine(FullRecord()))["instruments"];
  // Only the due date is missing; the other fields must still be read by name.
  j["instruments"][1].erase("calibrationDue");
  r = FromJsonLine(j.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->instruments[1].serial, "SN0042");
  EXPECT_EQ(r->instruments[1].calibrationDue, "");
  // The adjustment code in j is still 33359. With the range marked unipolar it must come back
  // unchanged, so the flag decides how the same number is read.
  j["ranges"][0]["unipolar"] = 1;  // a unipolar range's codes are unsigned
  r = FromJsonLine(j.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ranges[0].adjustment[0].code, 33359);
}

TEST(Record, IdentityAnswersSplitIntoTheirFields) {
  struct Case {
    const char* answer;
    Instrument parsed;  // role, resource and identity aside
  };
  // Spaces around a field are trimmed. Only the first three commas separate, so the firmware keeps
  // its own comma in "fw 2, build 7". An answer with fewer fields fills them from the left and
  // leaves the rest empty.
  const Case cases[] = {
      {"KELM EMU,DMM-7,SN0042,1.0.3", {"", "", "KELM EMU", "DMM-7", "SN0042", "1.0.3", "", ""}},
      {" Maker , Model ,0, fw 2, build 7", {"", "", "Maker", "Model", "0", "fw 2, build 7", "", ""}},
      {"Only a name", {"", "", "Only a name", "", "", "", "", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Instrument expected = c.parsed;
    expected.role = "Meter";
    expected.resource = "TCPIP::h::5026::SOCKET";
    // The identity keeps the answer exactly as given, spaces included, next to the trimmed fields.
    expected.identity = c.answer;
    EXPECT_EQ(IdentifiedInstrument("Meter", "TCPIP::h::5026::SOCKET", c.answer), expected) << c.answer;
  }
}

TEST(Record, PassesOnlyWithEveryAsLeftPointWithinTolerance) {
  CalibrationRecord record = FullRecord();
  EXPECT_TRUE(Passed(record));
  // One of the five as-left points is enough to fail the record.
  record.ranges[0].asLeft[3].pass = false;
  EXPECT_FALSE(Passed(record));

  record = FullRecord();
  // All as-left points pass here, so the missing save alone decides.
  record.saved = false;  // a calibration never saved left nothing behind
  EXPECT_FALSE(Passed(record));
  record.kind = RecordKind::Verification;  // a check saves nothing
  EXPECT_TRUE(Passed(record));

  // An empty list has no failing point, so a check that looked only for failures would let this
  // record pass.
  record.ranges[0].asLeft.clear();  // as found only: nothing was shown to hold
  EXPECT_FALSE(Passed(record));
}

TEST(BenchSettingsFile, DefaultsStandForWhatIsMissing) {
  MemoryIniReader reader;
  std::string error;
  // The reader has been given no file at all; that counts as success with every default, not as an
  // error.
  const std::optional<BenchSettings> none = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(none) << error;
  EXPECT_EQ(none->input12BitCodes, 1);
  EXPECT_EQ(none->input16BitCodes, 2);
  EXPECT_EQ(none->outputCodes, 2);
  EXPECT_EQ(none->dueMonths, 12);
  EXPECT_EQ(none->asFoundManual, ManualCheck::Ask);
  EXPECT_TRUE(none->instruments.empty());

  // Section and key names are written in mixed case on purpose: [tolerances] and input12bit must
  // be found all the same. Output=0 and DueMonths=120 are the ends of their ranges and are
  // accepted.
  reader.SetFile("/cfg/bench.ini",
                 "[tolerances]\ninput12bit=3\nOutput=0\n"
                 "[Records]\nDueMonths=120\nAsLeftManual=Never\nDatabase=postgresql://lab/records\n"
                 "[Instruments]\nMeter=DMM 7\n[Certificate]\nPrefix=KL-2027/a_1.\n");
  const std::optional<BenchSettings> some = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(some) << error;
  EXPECT_EQ(some->InputToleranceCodes(false), 3);
  // Input16Bit is not in the file, so its default of 2 stands beside the 3 read for 12 bits.
  EXPECT_EQ(some->InputToleranceCodes(true), 2);
  EXPECT_EQ(some->outputCodes, 0);
  EXPECT_EQ(some->dueMonths, 120);
  EXPECT_EQ(some->asFoundManual, ManualCheck::Ask);
  EXPECT_EQ(some->asLeftManual, ManualCheck::Never);
  // The key is the role and its value the identity, the same instrument as the older text "Meter:
  // DMM 7" gives.
  EXPECT_EQ(some->instruments, std::vector<Instrument>{InstrumentOfSetting("Meter: DMM 7")});
  EXPECT_EQ(some->database, "postgresql://lab/records");
  EXPECT_EQ(none->database, "");
  EXPECT_EQ(some->certificatePrefix, "KL-2027/a_1.");
  EXPECT_EQ(none->certificatePrefix, "");
  EXPECT_FALSE(none->source.bipolar);
  EXPECT_FALSE(none->meter.unipolar);
  EXPECT_EQ(none->rule, DecisionRule::Simple);
}

TEST(BenchSettingsFile, ReadsTheReferencesAccuracyPerRangeAndTheDecisionRule) {
  MemoryIniReader reader;
  // The source states only its bipolar accuracy and the meter only its unipolar one, so that each
  // also shows what the other kind of range gets.
  reader.SetFile("/cfg/bench.ini",
                 "[Source]\nAccuracyBipolar=20ppm+5ppm\nCoverageK=2.58\n"
                 "[Meter]\nAccuracyUnipolar=35ppm+1uV\nDistribution=rectangular\nResolution=1uV\n"
                 "[Decision]\nRule=Guarded\n");
  std::string error;
  const std::optional<BenchSettings> s = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(s) << error;
  // The argument of ForRange is whether the range is unipolar. The second term's unit decides
  // where it goes: 5ppm fills the second number, while the meter's 1uV fills the third, in volts.
  EXPECT_EQ(s->source.ForRange(false), (Accuracy{20, 5, 0, Accuracy::Distribution::Normal, 2.58}));
  // No accuracy was given for this kind of range, and the answer is empty rather than the other
  // kind's figures.
  EXPECT_FALSE(s->source.ForRange(true));
  // CoverageK is not set for the meter, so k stays at 2; setting it together with a rectangular
  // distribution is refused.
  EXPECT_EQ(s->meter.ForRange(true), (Accuracy{35, 0, 1e-6, Accuracy::Distribution::Rectangular, 2}));
  EXPECT_FALSE(s->meter.ForRange(false));
  EXPECT_DOUBLE_EQ(s->meter.resolutionVolts, 1e-6);
  EXPECT_EQ(s->source.resolutionVolts, 0.0);
  EXPECT_EQ(s->rule, DecisionRule::Guarded);
}

// A value that cannot be meant is refused, never clipped nor replaced by the
// default: the message names the file, the key, the value and what is allowed.
TEST(BenchSettingsFile, RefusesEachUnusableValueNamingKeyValueAndRange) {
  // Each text holds a bad value, and why is a part of the message that must appear. Lengths are
  // tried one past the limit: 256 for 255, 1024 for 1023, 33 for 32. Long values are cut short
  // with dots in the message, and control characters appear as question marks, so the message
  // itself stays one printable line.
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      // Clipped to 2147483647 it would pass every point.
      {"[Tolerances]\nInput16Bit=99999999999\n", "[Tolerances] Input16Bit='99999999999' is not usable: a whole number from 0 to 127"},
      {"[Tolerances]\nInput16Bit=128\n", "Input16Bit='128' is not usable: a whole number from 0 to 127"},
      {"[Tolerances]\nInput12Bit=-1\n", "Input12Bit='-1' is not usable: a whole number from 0 to 127"},
      {"[Tolerances]\nInput12Bit=2 codes\n", "Input12Bit='2 codes' is not usable"},
      {"[Tolerances]\nOutput=\n", "[Tolerances] Output='' is not usable: a whole number from 0 to 127"},
      {"[Tolerances]\nOutput=1.5\n", "Output='1.5' is not usable"},
      {"[Records]\nDueMonths=0\n", "[Records] DueMonths='0' is not usable: a whole number from 1 to 120"},
      // Months past any calendar: the due date would overflow.
      {"[Records]\nDueMonths=2147483647\n", "DueMonths='2147483647' is not usable: a whole number from 1 to 120"},
      {"[Records]\nAsFoundManual=sometimes\n", "[Records] AsFoundManual='sometimes' is not usable: ask, always or never"},
      {"[Records]\nAsLeftManual=\n", "[Records] AsLeftManual='' is not usable: ask, always or never"},
      {"[Instruments]\nSource=" + std::string(256, 'x') + "\n", "xxx...' is not usable: at most 255 characters"},
      {"[Records]\nDatabase=" + std::string(1024, 'd') + "\n", "ddd...' is not usable: at most 1023 characters"},
      {"[Instruments]\nMeterSerial=" + std::string(256, 's') + "\n", "[Instruments] MeterSerial='sss"},
      {"[Certificate]\nAddress=" + std::string(256, 'a') + "\n", "[Certificate] Address='aaa"},
      // A certificate's number is printed on every page and may name a file.
      {"[Certificate]\nPrefix=" + std::string(33, 'p') + "\n", "[Certificate] Prefix='ppp"},
      {"[Certificate]\nPrefix=KL 2027-\n", "[Certificate] Prefix='KL 2027-' is not usable: at most 32 letters"},
      {"[Certificate]\nPrefix=KL,\n", "Prefix='KL,' is not usable"},
      {"[Certificate]\nPrefix=KL\"A\n", "is not usable: at most 32 letters, digits and - _ / . are allowed"},
      {"[Certificate]\nPrefix=K\xc3\xa9-\n", "is not usable: at most 32 letters"},
      // A due date nobody can read would let an overdue reference pass.
      {"[Source]\nCalibrationDue=2027-02-29\n", "[Source] CalibrationDue='2027-02-29' is not usable: a day of the calendar as YYYY-MM-DD"},
      {"[Meter]\nCalibrationDue=30.06.2027\n", "[Meter] CalibrationDue='30.06.2027' is not usable"},
      {"[Meter]\nCalibrationDue=2027-6-30\n", "[Meter] CalibrationDue='2027-6-30' is not usable"},
      {"[Meter]\nCalibrationDue=2027-13-01\n", "[Meter] CalibrationDue='2027-13-01' is not usable"},
      {"[Source]\nCalibrationDue=1969-12-31\n", "[Source] CalibrationDue='1969-12-31' is not usable"},
      {"[Source]\nAccuracyBipolar=20\n", "[Source] AccuracyBipolar='20' is not usable: ppm of reading"},
      // A percent written as ppm would make every reference look perfect or useless.
      {"[Meter]\nAccuracyUnipolar=20000ppm\n", "AccuracyUnipolar='20000ppm' is not usable: ppm of reading"},
      {"[Meter]\nAccuracyBipolar=20ppm+2V\n", "AccuracyBipolar='20ppm+2V' is not usable"},
      {"[Source]\nCoverageK=0.5\n", "[Source] CoverageK='0.5' is not usable: a number from 1 to 3"},
      {"[Source]\nCoverageK=two\n", "CoverageK='two' is not usable: a number from 1 to 3"},
      {"[Source]\nDistribution=rectangular\nCoverageK=2\n", "CoverageK='2' is not usable: limits of a rectangular"},
      {"[Meter]\nDistribution=uniform\n", "[Meter] Distribution='uniform' is not usable: normal or rectangular"},
      {"[Meter]\nResolution=10\n", "[Meter] Resolution='10' is not usable: volts"},
      {"[Decision]\nRule=strict\n", "[Decision] Rule='strict' is not usable: simple or guarded"},
      // What a certificate prints: one line, nothing a terminal or a PDF would act on.
      {"[Details]\nOperator=Ann\tBob\n", "[Details] Operator='Ann?Bob' is not usable: one line of text"},
      {"[Details]\nOperator=" + std::string(256, 'o') + "\n", "[Details] Operator='ooo"},
      {"[Assets]\nBoard255=LAB\x1b[2J\n", "[Assets] Board255='LAB?[2J' is not usable: one line of text"},
      {"[Assets]\nBoard3=" + std::string(256, 'a') + "\n", "[Assets] Board3='aaa"},
  };
  // A new reader for each case, so no setting of the case before can cause or hide a refusal.
  for (const auto& c : cases) {
    MemoryIniReader reader;
    reader.SetFile("/cfg/bench.ini", c.text);
    std::string error;
    EXPECT_FALSE(LoadBenchSettings(reader, "/cfg/bench.ini", error)) << c.text;
    EXPECT_NE(error.find("/cfg/bench.ini: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(BenchSettingsFile, ReadsTheRememberedOperatorAndEachBoardsAssetId) {
  MemoryIniReader reader;
  // Board numbers run from 0 to 255. Board256 lies outside and is passed over without an error,
  // and an empty id leaves no entry for board 1.
  reader.SetFile("/cfg/bench.ini",
                 "[details]\noperator=A. Tester\n[Assets]\nBoard0=LAB-0042\nboard255=LAB-9\nBoard256=beyond\n"
                 "Board1=\n");
  std::string error;
  const std::optional<BenchSettings> settings = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->rememberedOperator, "A. Tester");
  EXPECT_EQ(settings->assets, (std::map<int, std::string>{{0, "LAB-0042"}, {255, "LAB-9"}}));
}

// An instrument set by hand is typed field by field (or named in free text,
// which then stands as its identity), and carries its role's due date; the
// due dates stand alone for instruments that identify themselves.
TEST(BenchSettingsFile, ManualInstrumentsAreTypedWithTheirOwnDueDates) {
  MemoryIniReader reader;
  reader.SetFile("/cfg/bench.ini",
                 "[Instruments]\nSource=calibrator on bench 2\nSourceSerial=C-1\n"
                 "MeterMaker=Lab\nMeterModel=DMM 7\nMeterSerial=M-42\nMeterFirmware=2.1\n"
                 "[Source]\nCalibrationDue=2028-02-29\n[Meter]\nCalibrationDue=2027-06-30\n"
                 "[Certificate]\nLaboratory=Bench Lab\nAddress=1 Test Street, Testtown\n");
  std::string error;
  const std::optional<BenchSettings> settings = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(settings) << error;
  // The source's free text is its identity and its serial stands apart. The meter has no free
  // text, so its identity is joined from maker, model, serial and firmware with commas, the form
  // in which instruments answer for themselves. The due dates come from the [Source] and [Meter]
  // sections, and 29 February is accepted in the leap year 2028.
  EXPECT_EQ(settings->instruments,
            (std::vector<Instrument>{{"Source", "", "", "", "C-1", "", "calibrator on bench 2", "2028-02-29"},
                                     {"Meter", "", "Lab", "DMM 7", "M-42", "2.1", "Lab,DMM 7,M-42,2.1", "2027-06-30"}}));
  EXPECT_EQ(settings->DueOf("Source"), "2028-02-29");
  EXPECT_EQ(settings->DueOf("Meter"), "2027-06-30");
  EXPECT_EQ(settings->laboratory, "Bench Lab");
  EXPECT_EQ(settings->laboratoryAddress, "1 Test Street, Testtown");

  // A due date alone makes no instrument, but DueOf still has to give it for the role.
  reader.SetFile("/cfg/bench.ini", "[Meter]\nCalibrationDue=2027-06-30\n");
  const std::optional<BenchSettings> dueOnly = LoadBenchSettings(reader, "/cfg/bench.ini", error);
  ASSERT_TRUE(dueOnly) << error;
  EXPECT_TRUE(dueOnly->instruments.empty());
  EXPECT_EQ(dueOnly->DueOf("Meter"), "2027-06-30");
  EXPECT_EQ(dueOnly->DueOf("Source"), "");
}

// Overdue from the day after the due date, in the local time of the moment
// asked about; an instrument without a due date is never overdue.
TEST(DueDates, AReferenceIsOverdueFromTheDayAfterItsDueDate) {
  // The fourth case is the reverse of the third: 00:30 at +02:00 is still 22:30 on the 17th in
  // UTC, but the bench is already on the 18th, so a date of the 17th is over.
  const struct {
    const char* due;
    const char* now;
    int offsetMinutes;
    bool overdue;
  } cases[] = {
      {"2026-12-18", "2026-12-18T23:59:59+00:00", 0, false},
      {"2026-12-18", "2026-12-19T00:00:00+00:00", 0, true},
      // Still the 18th where the bench is, though the 19th in UTC.
      {"2026-12-18", "2026-12-18T23:30:00-05:00", -300, false},
      {"2026-12-17", "2026-12-18T00:30:00+02:00", 120, true},
      {"", "2030-01-01T00:00:00+00:00", 0, false},
  };
  for (const auto& c : cases) {
    Instrument meter{"Meter", "", "Lab", "DMM 7", "M-42", "", "Lab,DMM 7,M-42", c.due};
    EXPECT_EQ(IsOverdue(meter, FromLocal(c.now, c.offsetMinutes)), c.overdue) << c.due << " at " << c.now;
  }
  // The serial M-42 is already part of the identity and is not repeated. The free text in the next
  // check does not contain C-1, so the serial is added in brackets.
  EXPECT_EQ(OverdueText({"Meter", "", "Lab", "DMM 7", "M-42", "", "Lab,DMM 7,M-42", "2026-11-30"}),
            "Meter Lab,DMM 7,M-42: calibration due 2026-11-30");
  EXPECT_EQ(OverdueText({"Source", "", "", "", "C-1", "", "calibrator", "2026-11-30"}),
            "Source calibrator (serial C-1): calibration due 2026-11-30");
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
    // Checks first that the text and offset of the case agree; otherwise a mistake in the table
    // would look like one in AddMonths.
    ASSERT_EQ(LocalText(from), c.from);
    EXPECT_EQ(LocalText(AddMonths(from, c.months)), c.to) << c.from;
  }
}

TEST(DueDates, TheLatestPassingRecordSetsTheDate) {
  // Three records: one passing, one passing 30 days earlier and one failing 10 days later.
  CalibrationRecord older = FullRecord();
  older.time.unixSeconds -= 86400 * 30;
  CalibrationRecord failed = FullRecord();
  failed.time.unixSeconds += 86400 * 10;
  failed.ranges[0].asLeft[0].pass = false;
  // The records are handed over out of order, and the newest of them failed. The date must come
  // from the newest that passed, so neither the position in the list nor the time alone may
  // decide.
  const DueState state = DueStateOf({FullRecord(), failed, older}, 12);
  ASSERT_TRUE(state.lastCalibration);
  EXPECT_EQ(*state.lastCalibration, FullRecord().time);
  // Twelve months after 2026-12-18, the local date of the passing record.
  EXPECT_EQ(LocalDate(*state.due), "2027-12-18");

  // A board is past due from the very second of its due moment: one second before it is not, at
  // the moment itself it is. An instrument's due date, by contrast, lasts to the end of its day.
  WallTime now = *state.due;
  now.unixSeconds -= 1;
  EXPECT_FALSE(IsPastDue(state, now));
  now.unixSeconds += 1;
  EXPECT_TRUE(IsPastDue(state, now));

  // With only a failed record there is no last calibration to count from.
  const DueState never = DueStateOf({failed}, 12);
  EXPECT_FALSE(never.lastCalibration);
  EXPECT_FALSE(IsPastDue(never, now));  // never calibrated is not "past due"
}

}  // namespace
}  // namespace kelm::records
