// The budget of a point against hand computations, the accuracy's written
// form, and the decision rules at a tolerance's edge.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "records/Uncertainty.h"

namespace kelm::records {
namespace {

using Dist = Accuracy::Distribution;

struct BudgetCase {
  const char* name;
  BudgetInputs inputs;
  double expandedVolts;  // worked by hand below from the same figures
  double expandedCodes;
  bool includesReference;
  std::size_t terms;
};

// A 16-bit converter on +/-10 V: 20 V over 65536 codes.
constexpr double kLsb = 20.0 / 65536.0;

const BudgetCase kBudgets[] = {
    // (20e-6 * 5 V + 5e-6 * 10 V) = 150 uV at k=2: u = 75 uV, U = 150 uV.
    {"reference only, normal", {Accuracy{20, 5, 0, Dist::Normal, 2}, 5.0, 10.0, 0, 0, 0, 0}, 150e-6, 0, true, 1},
    // (35e-6 * 10 V + 200 uV) = 550 uV as limits: u = 550/sqrt(3) = 317.543 uV.
    {"reference only, rectangular", {Accuracy{35, 0, 200e-6, Dist::Rectangular, 2}, -10.0, 10.0, 0, 0, 0, 0},
     2 * 317.5426e-6, 0, true, 1},
    // s = 1 mV over 1000 readings: u = 1e-3/31.6228 = 31.623 uV.
    {"noise only", {std::nullopt, 0.0, 10.0, 1e-3, 1000, 0, 0}, 2 * 31.6228e-6, 0, false, 1},
    // One typed reading has no spread: nothing is left to combine.
    {"one reading", {std::nullopt, 0.0, 10.0, 1e-3, 1, 0, 0}, 0, 0, false, 0},
    // One LSB as a rectangular width: u = LSB/sqrt(12), U in codes = 2/sqrt(12).
    {"resolution only", {std::nullopt, 0.0, 10.0, 0, 0, kLsb, 0}, 2 * kLsb / 3.4641016, 2 / 3.4641016, false, 1},
    // All four: 75 uV, 31.623 uV, LSB/sqrt(12) = 88.0964 uV, 10 uV/sqrt(12) = 2.8868 uV;
    // u_c = sqrt(5625 + 1000 + 7760.98 + 8.33) uV = 119.9765 uV.
    {"all", {Accuracy{20, 5, 0, Dist::Normal, 2}, 5.0, 10.0, 1e-3, 1000, kLsb, 10e-6}, 2 * 119.9765e-6,
     2 * 119.9765e-6 / kLsb, true, 4},
};

class Budget : public testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, EqualsTheHandComputation) {
  const auto& c = GetParam();
  const Uncertainty u = PointUncertainty(c.inputs);
  EXPECT_NEAR(u.expandedVolts, c.expandedVolts, 1e-9);
  EXPECT_NEAR(u.expandedCodes, c.expandedCodes, 1e-4);
  EXPECT_DOUBLE_EQ(u.expandedVolts, 2 * u.combinedVolts);
  EXPECT_EQ(u.includesReference, c.includesReference);
  ASSERT_EQ(u.contributions.size(), c.terms);
  double sum = 0;
  for (const auto& term : u.contributions) sum += term.standardVolts * term.standardVolts;
  EXPECT_DOUBLE_EQ(std::sqrt(sum), u.combinedVolts);
}

INSTANTIATE_TEST_SUITE_P(Cases, Budget, testing::ValuesIn(kBudgets), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(Budget, NamesEachTermAndHowItWasReached) {
  const Uncertainty u = PointUncertainty(kBudgets[5].inputs);
  ASSERT_EQ(u.contributions.size(), 4u);
  EXPECT_EQ(u.contributions[0].source, "Reference");
  EXPECT_EQ(u.contributions[0].distribution, "normal, k=2");
  EXPECT_EQ(u.contributions[1].distribution, "s/sqrt(n), n=1000");
  EXPECT_EQ(u.contributions[2].source, "Code width");
  EXPECT_EQ(u.contributions[3].source, "Meter resolution");
  EXPECT_EQ(PointUncertainty(kBudgets[1].inputs).contributions[0].distribution, "rectangular");
}

TEST(AccuracyText, ReadsItsTermsAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<Accuracy> expected;
  } cases[] = {
      {"20ppm+5ppm", Accuracy{20, 5, 0}},
      {"20ppm + 5ppm + 10uV", Accuracy{20, 5, 10e-6}},
      {"35ppm+0.0002V", Accuracy{35, 0, 0.0002}},
      {"8ppm", Accuracy{8, 0, 0}},
      {"1.5mV", Accuracy{0, 0, 1.5e-3}},
      {"", std::nullopt},
      {"20", std::nullopt},
      {"20ppm+", std::nullopt},
      {"-20ppm", std::nullopt},
      {"20ppm+5ppm+1ppm", std::nullopt},
      {"10uV+20ppm", std::nullopt},
      {"10uV+1mV", std::nullopt},
      {"20 ppm", std::nullopt},
      {"20ppmx", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseAccuracy(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_DOUBLE_EQ(parsed->ppmOfReading, c.expected->ppmOfReading) << c.text;
    EXPECT_DOUBLE_EQ(parsed->ppmOfRange, c.expected->ppmOfRange) << c.text;
    EXPECT_DOUBLE_EQ(parsed->volts, c.expected->volts) << c.text;
  }
}

TEST(DecisionRules, APointWithinUOfItsEdgeIsConditionalOnlyWhenGuarded) {
  // A tolerance of 2 codes and U of 0.6 codes.
  const struct {
    double error;
    PointVerdict simple, guarded;
  } cases[] = {
      {0.0, PointVerdict::Pass, PointVerdict::Pass},
      {1.4, PointVerdict::Pass, PointVerdict::Pass},          // 1.4 + 0.6 reaches the edge exactly
      {-1.5, PointVerdict::Pass, PointVerdict::Conditional},  // inside, but within U of the edge
      {2.0, PointVerdict::Pass, PointVerdict::Conditional},
      {2.5, PointVerdict::Fail, PointVerdict::Conditional},   // outside, but within U of it
      {2.6, PointVerdict::Fail, PointVerdict::Conditional},   // 2.6 - 0.6 is not beyond 2
      {-3.0, PointVerdict::Fail, PointVerdict::Fail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decide(DecisionRule::Simple, c.error, 2.0, 0.5), c.simple) << c.error;
    EXPECT_EQ(Decide(DecisionRule::Guarded, c.error, 2.0, 0.6), c.guarded) << c.error;
  }
  EXPECT_STREQ(VerdictText(PointVerdict::Conditional), "CONDITIONAL");
  EXPECT_NE(RuleStatement(DecisionRule::Guarded).find("guarded acceptance"), std::string::npos);
  EXPECT_NE(RuleStatement(DecisionRule::Simple).find("simple acceptance"), std::string::npos);
}

}  // namespace
}  // namespace kelm::records
