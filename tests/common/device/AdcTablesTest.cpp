#include "common/device/AdcTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/device/CalibrationImage.h"

namespace kelm {
namespace {

// Reference entries written straight from the table of formulas, one line per
// board and range: trunc toward zero through a 64-bit integer, then the mask.
std::uint16_t Masked(double value, std::int64_t mask) {
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(value) & mask);
}

std::vector<std::uint16_t> Reference(const AdcMeasurements& m, bool high, int range) {
  // The measurements become double first, so the divisions below keep their fractions: with C- =
  // 2086, (2047 - 2086) / 16 is -2.4375, not the -2 that integers would give.
  const double en = m.errorNegative, cn = m.codeNegative, e0 = m.errorZero,
               ep = m.errorPositive, cp = m.codePositive;
  std::vector<std::uint16_t> out;
  if (high && range == kRangeBipolar) {
    const double s1 = (en - e0 + 1) / (256 - (32767 - cn) / 128);
    const double s2 = (ep - e0 - 1) / (256 - (32768 - cp) / 128);
    // The lower half starts at E- and steps toward E0, and the upper half then starts again at E0,
    // so the order of the two loops is part of the expected table.
    for (int i = 0; i < 256; ++i) out.push_back(Masked(en - i * s1, 0xFFF));
    for (int j = 0; j < 256; ++j) out.push_back(Masked(e0 + j * s2, 0xFFF));
  } else if (high) {
    const double s = (ep - e0) / (512 - (65536 - cp) / 128);
    for (int i = 0; i < 512; ++i) out.push_back(Masked(e0 + i * s, 0xFFF));
  } else if (range == kRangeBipolar) {
    const double s1 = (en - e0 + 1) / (128 - (2047 - cn) / 16);
    const double s2 = (ep - e0 - 1) / (128 - (2048 - cp) / 16);
    for (int i = 0; i < 128; ++i) out.push_back(Masked(en - i * s1, 0xFF));
    for (int j = 0; j < 128; ++j) out.push_back(Masked(e0 + j * s2, 0xFF));
  } else {
    const double s = (ep - e0) / (256 - (4096 - cp) / 16);
    for (int i = 0; i < 256; ++i) out.push_back(Masked(e0 + i * s, 0xFF));
  }
  return out;
}

struct TableCase {
  bool high;
  int range;
  AdcMeasurements points;
};

TEST(AdcTables, EntriesFollowTheFormulas) {
  const TableCase cases[] = {
      {false, kRangeBipolar, {10, 2086, -3, -12, 1987}},
      {false, kRangeBipolar, {-127, 2000, 127, 127, 2100}},
      {false, kRangeUnipolar, {0, 0, 5, -40, 4000}},
      {true, kRangeBipolar, {200, 32700, -17, -1500, 32600}},
      {true, kRangeBipolar, {-2047, 33000, 2047, 2047, 31000}},
      {true, kRangeUnipolar, {0, 0, -9, 700, 64000}},
  };
  for (const auto& c : cases) {
    const auto entries = ComputeAdcEntries(c.points, c.high, c.range);
    // ASSERT and not EXPECT, since the next line dereferences the optional.
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, Reference(c.points, c.high, c.range))
        << "high " << c.high << " range " << c.range << " E- " << c.points.errorNegative;
  }
}

TEST(AdcTables, TruncatesTowardZeroAndStoresNegativesInTheirWidth) {
  // Unipolar 12-bit with E0 = -1, E+ = 3, C+ = 4000: slope 4 / 250 = 0.016.
  const AdcMeasurements twelve{0, 0, -1, 3, 4000};
  const auto small = ComputeAdcEntries(twelve, false, kRangeUnipolar);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ((*small)[0], 0xFF);  // -1
  EXPECT_EQ((*small)[62], 0);    // -0.008 truncates to 0, not -1
  EXPECT_EQ((*small)[63], 0);    // +0.008
  EXPECT_EQ((*small)[255], 3);   // 3.08

  // Same shape on a 16-bit board: slope 4 / (512 - 4) keeps entry 0 at -1.
  const AdcMeasurements sixteen{0, 0, -1, 3, 65024};
  const auto large = ComputeAdcEntries(sixteen, true, kRangeUnipolar);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ((*large)[0], 0xFFF);
  // -1 + 511 * 4 / 508 is 3.02, which truncates to 3.
  EXPECT_EQ((*large)[511], 3);
}

TEST(AdcTables, RefusesASlopeDenominatorOfZeroOrBelow) {
  // Each bipolar row spoils one half only: C- = 2047 leaves the lower divisor at 128 while the
  // upper is 0, and C- = -100 gives 128 - 2147 / 16 = -6.19 with the upper at 128. One bad half
  // must refuse the whole table.
  const TableCase cases[] = {
      {false, kRangeUnipolar, {0, 0, 1, 2, 0}},        // 256 - 4096 / 16 = 0
      {true, kRangeUnipolar, {0, 0, 1, 2, 0}},         // 512 - 65536 / 128 = 0
      {false, kRangeBipolar, {1, 2047, 0, 1, 0}},      // upper half: 128 - 2048 / 16 = 0
      {true, kRangeBipolar, {1, 32767, 0, 1, 0}},      // upper half: 256 - 32768 / 128 = 0
      {false, kRangeBipolar, {1, -100, 0, 1, 2048}},   // lower half below zero
      {true, kRangeBipolar, {1, -1000, 0, 1, 32768}},  // lower half below zero
  };
  for (const auto& c : cases)
    EXPECT_FALSE(ComputeAdcEntries(c.points, c.high, c.range).has_value())
        << "high " << c.high << " range " << c.range;
}

TEST(AdcTables, GainOffsetRoundsBySignOfZeroError) {
  const struct {
    int range, ePos, eNeg, eZero;
    std::int16_t offset;
  } cases[] = {
      {kRangeBipolar, 2, -1, 2, 1},
      {kRangeUnipolar, 3, 999, 3, 3},  // the mean of E+ and E0, not a third; E- is not used
      {kRangeUnipolar, 20, 0, 20, 20},  // a pure offset is corrected whole
      {kRangeUnipolar, -7, 0, -6, -7},  // A = -6.5, E0 < 0 takes 0.5 away
      {kRangeUnipolar, -7, 0, 0, -3},   // A = -3.5, E0 >= 0 adds 0.5
      {kRangeBipolar, -8, -2, 0, -2},  // A = -3.33, E0 >= 0 adds 0.5
      {kRangeBipolar, -8, -2, -1, -4},  // A = -3.67, E0 < 0 takes 0.5 away
      {kRangeBipolar, 10, 0, -1, 2},    // A = 3, E0 < 0: trunc(2.5)
      {kRangeUnipolar, 4, 0, 0, 2},     // A = 2, E0 >= 0: trunc(2.5)
      {kRangeBipolar, 65535, 65535, 65535, -1},  // only the low 16 bits of 65535
  };
  for (const auto& c : cases) {
    const AdcMeasurements m{c.eNeg, 0, c.eZero, c.ePos, 0};
    EXPECT_EQ(ComputeGainOffset(m, c.range), c.offset)
        << c.range << " " << c.ePos << " " << c.eNeg << " " << c.eZero;
  }
}

}  // namespace
}  // namespace kelm
