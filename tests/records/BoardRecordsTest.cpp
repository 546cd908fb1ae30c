// The uncertainty and verdict a wizard's records give each measured point,
// from the bench settings' references and rule, against hand computations.

#include <gtest/gtest.h>

#include <cmath>

#include "records/BoardRecords.h"
#include "records/ProgramRecords.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/records/RecordSamples.h"
#include "tests/records/TempStore.h"

namespace kelm::records {
namespace {

// A 16-bit board's bipolar input, gain 1: 20 V over 65536 codes.
constexpr double kLsb = 20.0 / 65536.0;
const RecordRange kInput{"ADC0", 1, 0, 1};

class PointsJudged : public testing::Test {
 protected:
  PointsJudged() {
    services.settings.source.bipolar = Accuracy{20, 5, 0, Accuracy::Distribution::Normal, 2};
    services.settings.rule = DecisionRule::Guarded;
  }
  BoardRecords& Records() {
    records.SetBoard(0, 7303, BoardInfo{}, true);
    return records;
  }

  test::TempStore store;
  FixedWallClock clock{{1797623330, 0}};
  RecordServices services{store.Get(), {}, clock, "tech", "1.0", nullptr, "", "", {}, "", {}};
  kelm::test::FakeToolkit toolkit;
  BoardRecords records{services, toolkit, "Trimin"};
};

// 5 V on +/-10 V with 20 ppm of reading + 5 ppm of range at k=2, a block
// of 1000 samples spread by 0.5 codes, and the code width.
const double kReference = (20e-6 * 5.0 + 5e-6 * 10.0) / 2;  // 75 uV
const double kSpread = 0.5 * kLsb / std::sqrt(1000.0);
const double kCodeWidth = kLsb / std::sqrt(12.0);
const double kExpanded = 2 * std::sqrt(kReference * kReference + kSpread * kSpread + kCodeWidth * kCodeWidth);

TEST_F(PointsJudged, UEqualsTheHandComputationAndDecidesThePointsNearTheEdge) {
  ASSERT_NEAR(kExpanded / kLsb, 0.759, 0.001);  // well under the 2 codes of tolerance
  const struct {
    int measured;  // the expected code is 16384
    const char* simple;
    const char* guarded;
  } cases[] = {
      {16385, "PASS", "PASS"},         // 1 + 0.76 within 2
      {16386, "PASS", "CONDITIONAL"},  // at the edge: within U of it
      {16382, "PASS", "CONDITIONAL"},
      {16387, "FAIL", "FAIL"},         // 3 - 0.76 beyond 2
      {16381, "FAIL", "FAIL"},
  };
  for (const auto& c : cases) {
    for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded}) {
      services.settings.rule = rule;
      const PointResult p =
          Records().Point(kInput, "positive", 5.0, 16384, c.measured, kLsb, std::nullopt, {0.5 * kLsb, 1000});
      EXPECT_STREQ(Verdict(p), rule == DecisionRule::Simple ? c.simple : c.guarded) << c.measured;
      EXPECT_EQ(p.pass, std::string(Verdict(p)) == "PASS");
      EXPECT_NEAR(p.uncertaintyVolts, kExpanded, 1e-12);
      EXPECT_NEAR(p.uncertaintyCodes, kExpanded / kLsb, 1e-9);
      EXPECT_TRUE(p.uncertaintyIncludesReference);
    }
  }
}

TEST_F(PointsJudged, AnOutputTakesTheMetersTermsAndSaysWhenItsAccuracyIsNotSet) {
  services.settings.meter.resolutionVolts = 1e-5;
  const double lsb = 20.0 / 65444;
  const RecordRange dac{"DAC0", 0, 0, 1};
  // One typed reading: the code width and the meter's digit alone.
  PointResult p = Records().Point(dac, "zero", 0.0, 0, 0, lsb, 0.00001);
  EXPECT_NEAR(p.uncertaintyVolts, 2 * std::sqrt(lsb * lsb / 12 + 1e-10 / 12), 1e-12);
  EXPECT_FALSE(p.uncertaintyIncludesReference);

  services.settings.meter.bipolar = Accuracy{0, 0, 60e-6, Accuracy::Distribution::Rectangular, 2};
  p = Records().Point(dac, "zero", 0.0, 0, 0, lsb, 0.00001, {20e-6, 4});
  const double meter = 60e-6 / std::sqrt(3.0), spread = 20e-6 / 2;
  EXPECT_NEAR(p.uncertaintyVolts, 2 * std::sqrt(meter * meter + spread * spread + lsb * lsb / 12 + 1e-10 / 12),
              1e-12);
  EXPECT_TRUE(p.uncertaintyIncludesReference);
}

TEST_F(PointsJudged, TheRecordKeepsTheRuleAndEachTermOfTheRangesBudgetOnceAtItsLargest) {
  BoardRecords& r = Records();
  const PointResult low = r.Point(kInput, "zero", 0.0, 0, 0, kLsb, std::nullopt, {0.2 * kLsb, 1000});
  const PointResult high = r.Point(kInput, "positive", 5.0, 16384, 16386, kLsb, std::nullopt, {0.5 * kLsb, 1000});
  r.Verified(kInput, {low, high}, false, {});
  const auto record = store->Latest(0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rule, DecisionRule::Guarded);
  EXPECT_FALSE(Passed(*record)) << "a conditional point is no pass";
  const auto& budget = record->ranges.at(0).budget;
  ASSERT_EQ(budget.size(), 3u);
  EXPECT_EQ(budget[0].source, "Reference");
  EXPECT_NEAR(budget[0].standardVolts, kReference, 1e-12);
  EXPECT_NEAR(budget[1].standardVolts, kSpread, 1e-12);
  EXPECT_NEAR(budget[2].standardVolts, kCodeWidth, 1e-12);
  EXPECT_EQ(record->ranges[0].asLeft.at(1), high);
}

// The board is next due the bench's interval after a run that leaves it
// passing (here three months, in the run's local calendar); a run that
// fails, and a save still waiting for its check, carry no date.
TEST_F(PointsJudged, APassingRunIsDueTheIntervalLaterAndAFailingOneHasNoDate) {
  services.settings.dueMonths = 3;
  clock.Set({1797623330, 60});  // 2026-12-18T20:48:50+01:00
  const struct {
    const char* what;
    int measured;  // at the zero point, within 2 codes of tolerance or not
    bool afterSave;
    const char* due;
  } cases[] = {
      {"a check that passes", 0, false, "2027-03-18"},
      {"a check that fails", 5, false, ""},
      {"a calibration that passes", 1, true, "2027-03-18"},
      {"a calibration that fails", -4, true, ""},
  };
  for (const auto& c : cases) {
    BoardRecords& r = Records();
    const PointResult p = r.Point(kInput, "zero", 0.0, 0, c.measured, kLsb);
    if (c.afterSave) {
      r.AsFound(kInput, kPointZero, p);
      r.Saved(kInput, {{"zero", 0, -c.measured}}, "", {});
      EXPECT_EQ(store->Latest(0)->dueDate, "") << c.what << ": still waiting for its check";
    }
    r.Verified(kInput, {p}, c.afterSave, {});
    const auto record = store->Latest(0);
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->dueDate, c.due) << c.what;
    EXPECT_EQ(record->kind, c.afterSave ? RecordKind::Calibration : RecordKind::Verification) << c.what;
  }
}

// The automatic run's report stands for every range of its session: due
// when the first of them is, and not at all once one of them failed.
TEST_F(PointsJudged, ASessionIsDueAtItsEarliestRunsDateAndUndatedWhenOneHasNone) {
  const auto put = [&](const char* run, const char* session, const char* due) {
    CalibrationRecord r = test::FullRecord();
    r.run = run;
    r.session = session;
    r.dueDate = due;
    std::string error;
    ASSERT_TRUE(store->Put(r, true, error)) << error;
  };
  put("a-1", "a", "2027-12-18");
  put("a-2", "a", "2027-11-30");
  put("a-3", "a", "2028-01-02");
  put("b-1", "b", "2027-12-18");
  put("b-2", "b", "");
  put("b-3", "b", "2027-11-30");
  put("c-1", "c", "2027-12-18");
  EXPECT_EQ(SessionRecord(*store, 3, "a")->dueDate, "2027-11-30");
  EXPECT_EQ(SessionRecord(*store, 3, "b")->dueDate, "");
  EXPECT_EQ(SessionRecord(*store, 3, "c")->dueDate, "2027-12-18");
}

}  // namespace
}  // namespace kelm::records
