// The offset search against simulated outputs: right ones, ones with offset
// and gain errors, a meter that wavers within a code, targets past the
// slider's ends, and meters that do not follow the output at all.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "autocal/OffsetSearch.h"

namespace kelm::autocal {
namespace {

constexpr double kBipolarCode = 20.0 / 65444;
constexpr double kUnipolarCode = 10.0 / 65444;

// Volts at the meter for an offset, without the meter's wavering.
using Output = std::function<double(int offset)>;

// A DAC at a point's nominal code: its gain error scales the code, its
// offset error adds codes.
Output Dac(int baseCode, double codeVolts, double offsetCodes, double gainError) {
  return [=](int offset) { return codeVolts * ((baseCode + offset) * (1 + gainError) + offsetCodes); };
}

// The same with a step of `codes` from offset `at` up: a converter whose
// codes are not all one size.
Output WithStep(Output output, int at, double codes, double codeVolts) {
  return [=](int offset) { return output(offset) + (offset >= at ? codes * codeVolts : 0.0); };
}

// The same bowed: `codes` off a line at the slider's ends, none at the
// point's code.
Output Bowed(Output output, double codes, double codeVolts) {
  return [=](int offset) { return output(offset) + codes * codeVolts * (offset / 127.0) * (offset / 127.0); };
}

struct SearchCase {
  const char* name;
  OffsetSearchPoint point;
  Output output;
  double waverCodes;  // the meter's wavering, at most this many codes
  OffsetSearchResult result;
  bool linear = true;  // the output's codes are all one size
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

OffsetSearchPoint Point(int baseCode, double codeVolts, int start, int lowest, int highest) {
  return {.targetVolts = baseCode * codeVolts,
          .startOffset = start,
          .lowestOffset = lowest,
          .highestOffset = highest,
          .nominalVoltsPerCode = codeVolts,
          .maxReadings = 16,
          .known = std::nullopt};
}

// The same with the point's as-found reading: the output read at `offset`.
OffsetSearchPoint Found(OffsetSearchPoint point, const Output& output, int offset) {
  point.known = OffsetSearchPoint::Known{offset, output(offset)};
  return point;
}

// The offset a perfect technician would choose: over every offset the slider
// reaches, the one nearest the target.
int BestOffset(const SearchCase& c) {
  int best = c.point.lowestOffset;
  for (int o = c.point.lowestOffset; o <= c.point.highestOffset; ++o)
    if (std::abs(c.output(o) - c.point.targetVolts) < std::abs(c.output(best) - c.point.targetVolts))
      best = o;
  return best;
}

class OffsetSearchTableTest : public testing::TestWithParam<SearchCase> {};

TEST_P(OffsetSearchTableTest, FindsTheNearestOffsetWithinTheSliderInFewReadings) {
  const SearchCase& c = GetParam();
  int reading = 0;
  std::vector<int> asked;
  const auto outcome = FindNearestOffset(c.point, [&](int offset) -> std::optional<double> {
    asked.push_back(offset);
    EXPECT_GE(offset, c.point.lowestOffset);
    EXPECT_LE(offset, c.point.highestOffset);
    // Wavering that never repeats a pattern the search could lock onto.
    const double waver = c.waverCodes * std::sin(2.3 * ++reading) * c.point.nominalVoltsPerCode;
    return c.output(offset) + waver;
  });
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->result, c.result);
  EXPECT_EQ(outcome->readings, static_cast<int>(asked.size()));
  const int best = BestOffset(c);
  // An as-found reading of this very output aims the first reading at the
  // nearest offset of a linear one; without one the search starts where
  // the output stands.
  const auto& known = c.point.known;
  const bool steady = c.linear && c.waverCodes == 0;
  if (known && known->volts == c.output(known->offset) && steady) {
    EXPECT_EQ(asked.front(), best);
    // The as-found reading is the third on the line: the slope's probe
    // confirms the first.
    if (c.result == OffsetSearchResult::Nearest) {
      EXPECT_LE(outcome->readings, 2);
    }
  } else if (!known) {
    EXPECT_EQ(asked.front(), std::clamp(c.point.startOffset, c.point.lowestOffset, c.point.highestOffset));
  }
  if (c.result == OffsetSearchResult::NotFollowing) return;
  // Each reading waits for the meter to settle: a handful, not a sweep;
  // three on a linear output the meter reads steadily.
  EXPECT_LE(outcome->readings, 8);
  if (steady && c.result == OffsetSearchResult::Nearest) {
    EXPECT_LE(outcome->readings, 3);
  }
  if (c.waverCodes == 0) {
    EXPECT_EQ(outcome->offset, best);
  } else {
    EXPECT_LE(std::abs(outcome->offset - best), 1) << "best " << best;
  }
}

const std::vector<SearchCase> kCases = {
    {"RightOutputAtZero", Point(0, kBipolarCode, 0, -127, 127), Dac(0, kBipolarCode, 0, 0), 0,
     OffsetSearchResult::Nearest},
    {"OffsetErrorAtZero", Point(0, kBipolarCode, 0, -127, 127), Dac(0, kBipolarCode, -7, 0), 0,
     OffsetSearchResult::Nearest},
    {"HalfCodeOffsetAtZero", Point(0, kBipolarCode, 0, -127, 127), Dac(0, kBipolarCode, 2.4, 0), 0,
     OffsetSearchResult::Nearest},
    {"GainErrorAtPlusTen", Point(32721, kBipolarCode, 0, -127, 46), Dac(32721, kBipolarCode, 0, -0.0008),
     0, OffsetSearchResult::Nearest},
    {"BothErrorsAtMinusTen", Point(-32722, kBipolarCode, 0, -46, 127),
     Dac(-32722, kBipolarCode, -9, -0.0008), 0, OffsetSearchResult::Nearest},
    {"BothErrorsUnipolarFullScale", Point(65444, kUnipolarCode, 0, -127, 91),
     Dac(65444, kUnipolarCode, 5, 0.0009), 0, OffsetSearchResult::Nearest},
    {"UnipolarZeroFromTheLowEnd", Point(0, kUnipolarCode, 0, 0, 254), Dac(0, kUnipolarCode, -4, 0), 0,
     OffsetSearchResult::Nearest},
    {"StartsWhereTheLastVisitLeftIt", Point(0, kBipolarCode, 100, -127, 127),
     Dac(0, kBipolarCode, 11, 0), 0, OffsetSearchResult::Nearest},
    {"StartAtTheTopProbesDownward", Point(32721, kBipolarCode, 46, -127, 46),
     Dac(32721, kBipolarCode, 30, 0), 0, OffsetSearchResult::Nearest},
    {"StartOutsideTheSliderIsClamped", Point(0, kBipolarCode, 400, -127, 127),
     Dac(0, kBipolarCode, 3, 0), 0, OffsetSearchResult::Nearest},
    // An output steeper than its nominal slope: a jump by the nominal slope
    // would land far past the target.
    {"SteepOutput", Point(0, kBipolarCode, 0, -127, 127), Dac(0, 1.6 * kBipolarCode, -60, 0), 0,
     OffsetSearchResult::Nearest},
    {"WaverWithinACode", Point(32721, kBipolarCode, 0, -127, 46), Dac(32721, kBipolarCode, -6, -0.0006),
     0.45, OffsetSearchResult::Nearest},
    {"WaverWithinACodeAtZero", Point(0, kUnipolarCode, 0, 0, 254), Dac(0, kUnipolarCode, -13, 0), 0.45,
     OffsetSearchResult::Nearest},
    {"TargetBeyondTheTop", Point(32721, kBipolarCode, 0, -127, 46), Dac(32721, kBipolarCode, -80, 0), 0,
     OffsetSearchResult::AtLimit},
    {"TargetBeyondTheTopStartingThere", Point(32721, kBipolarCode, 46, -127, 46),
     Dac(32721, kBipolarCode, -80, 0), 0, OffsetSearchResult::AtLimit},
    {"TargetBeyondTheBottom", Point(-32722, kBipolarCode, 0, -46, 127), Dac(-32722, kBipolarCode, 60, 0),
     0, OffsetSearchResult::AtLimit},
    {"UnipolarZeroBelowTheBottom", Point(0, kUnipolarCode, 0, 0, 254), Dac(0, kUnipolarCode, 5, 0), 0,
     OffsetSearchResult::AtLimit},
    // Aimed from the as-found reading: with the stored correction (here 5
    // codes, then 12) the output read a little off its target.
    {"AimedFromTheAsFoundReading", Found(Point(0, kBipolarCode, 0, -127, 127), Dac(0, kBipolarCode, -9, 0), 5),
     Dac(0, kBipolarCode, -9, 0), 0, OffsetSearchResult::Nearest},
    {"AimedFromTheAsFoundReadingAtPlusTen",
     Found(Point(32721, kBipolarCode, 0, -127, 46), Dac(32721, kBipolarCode, -4, -0.0008), 12),
     Dac(32721, kBipolarCode, -4, -0.0008), 0, OffsetSearchResult::Nearest},
    // An as-found reading of another output (or none worth the name) only
    // aims badly; the search still finds the point.
    // The unipolar zero, aimed right from the slider's low end: the probe
    // goes up, not back to where the as-found reading was made.
    {"AimedFromTheAsFoundReadingAtTheLowEnd", Found(Point(0, kUnipolarCode, 0, 0, 254), Dac(0, kUnipolarCode, -9.2, 0), 0),
     Dac(0, kUnipolarCode, -9.2, 0), 0, OffsetSearchResult::Nearest},
    {"AnAsFoundReadingFarOff", Found(Point(0, kUnipolarCode, 0, 0, 254), [](int) { return 7.0; }, 0),
     Dac(0, kUnipolarCode, -20, 0), 0, OffsetSearchResult::Nearest},
    {"AsFoundAimsPastTheEnd", Found(Point(32721, kBipolarCode, 0, -127, 46), Dac(32721, kBipolarCode, -30, 0), 0),
     Dac(32721, kBipolarCode, -80, 0), 0, OffsetSearchResult::AtLimit},
    // Converters whose codes are not all one size: the readings are not on
    // one line, and the neighbours decide.
    {"AStepOfTwoCodesNearTheTarget", Point(0, kBipolarCode, 0, -127, 127),
     WithStep(Dac(0, kBipolarCode, -30, 0), 27, 2.2, kBipolarCode), 0, OffsetSearchResult::Nearest, false},
    {"AMissingCodeAtTheTarget", Point(32721, kBipolarCode, 0, -127, 46),
     WithStep(Dac(32721, kBipolarCode, 11, -0.0006), -9, 1.6, kBipolarCode), 0, OffsetSearchResult::Nearest,
     false},
    {"BowedOutput", Point(0, kBipolarCode, 0, -127, 127), Bowed(Dac(0, kBipolarCode, -70, 0), 9, kBipolarCode), 0,
     OffsetSearchResult::Nearest, false},
    {"BowedOutputAsFound", Found(Point(0, kUnipolarCode, 0, 0, 254), Dac(0, kUnipolarCode, -60, 0), 0),
     Bowed(Dac(0, kUnipolarCode, -60, 0), -12, kUnipolarCode), 0.3, OffsetSearchResult::Nearest, false},
    {"FlatMeter", Point(0, kBipolarCode, 0, -127, 127), [](int) { return 0.0012; }, 0,
     OffsetSearchResult::NotFollowing},
    {"MeterOnAnOutputThatDoesNotMove", Point(32721, kBipolarCode, 0, -127, 46),
     [](int) { return -3.2; }, 0.3, OffsetSearchResult::NotFollowing},
    {"FallingOutput", Point(0, kBipolarCode, 0, -127, 127),
     [](int offset) { return -offset * kBipolarCode; }, 0, OffsetSearchResult::NotFollowing},
    {"TenfoldSlope", Point(0, kBipolarCode, 0, -127, 127), Dac(0, 10 * kBipolarCode, 3, 0), 0,
     OffsetSearchResult::NotFollowing},
    {"GarbageReadings", Point(0, kBipolarCode, 0, -127, 127),
     [](int offset) { return offset % 2 == 0 ? 1e3 : -7.5; }, 0, OffsetSearchResult::NotFollowing},
    {"NotANumber", Point(0, kBipolarCode, 0, -127, 127),
     [](int) { return std::numeric_limits<double>::quiet_NaN(); }, 0, OffsetSearchResult::NotFollowing},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OffsetSearchTableTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// The search as the engine runs it, one reading at a time: it ends after
// the bound with the nearest so far, and says nothing more once over.
TEST(OffsetSearchTest, TheBoundOnReadingsEndsTheSearchWithTheNearestSoFar) {
  OffsetSearchPoint point = Point(0, kBipolarCode, 0, -127, 127);
  point.maxReadings = 3;
  // Not linear: three readings do not settle it.
  const Output output = WithStep(Dac(0, kBipolarCode, -40, 0), 20, 1.5, kBipolarCode);
  OffsetSearch search(point);
  std::optional<int> offset = search.First();
  std::vector<int> asked;
  while (offset) {
    asked.push_back(*offset);
    offset = search.Next(output(*offset));
  }
  EXPECT_EQ(search.Result(), OffsetSearchResult::OutOfReadings);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(search.Readings(), 3);
  int nearest = asked[0];
  for (int o : asked)
    if (std::abs(output(o)) < std::abs(output(nearest))) nearest = o;
  EXPECT_EQ(search.Offset(), nearest);
  EXPECT_DOUBLE_EQ(search.Reading(), output(nearest));
  EXPECT_FALSE(search.Next(0.0));
  EXPECT_EQ(search.Readings(), 3);
}

// A reading that could not be made stops the search; the caller has the
// reason.
TEST(OffsetSearchTest, AReadingThatCouldNotBeMadeStopsTheSearch) {
  int calls = 0;
  const auto outcome = FindNearestOffset(Point(0, kBipolarCode, 0, -127, 127),
                                         [&](int) -> std::optional<double> {
                                           if (++calls == 2) return std::nullopt;
                                           return 0.001;
                                         });
  EXPECT_FALSE(outcome);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kelm::autocal
