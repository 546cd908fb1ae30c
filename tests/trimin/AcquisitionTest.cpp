#include "trimin/Acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "trimin/SimulatedSource.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;
using Block = std::array<std::int16_t, kBlockSamples>;

AcquisitionSetup SetupOf(std::int32_t model, std::int32_t unipolar, std::int32_t gain) {
  AcquisitionSetup setup;
  setup.boardModel = model;
  setup.unipolar = unipolar;
  setup.gain = gain;
  return setup;
}

// --- volts per code ----------------------------------------------------------

struct VoltsCase {
  std::int32_t model, unipolar, gain;
  float volts;
};

TEST(VoltsPerBit, FollowsModelRangeAndGain) {
  const VoltsCase cases[] = {
      {7300, 0, 1, 0.005f},          {7300, 1, 1, 0.0025f},
      {7300, 0, 8, 0.005f},          {7300, 1, 1000, 0.0025f},  // the gain is ignored
      {7301, 0, 1, 0.005f},          {7301, 1, 8, 0.0003125f},
      {7302, 0, 100, 0.00005f},      {7302, 1, 1000, 0.0000025f},
      {7303, 0, 1, 0.00031015446f},  {7303, 1, 4, 0.0000387693075f},
      {7304, 0, 1000, 3.1015446e-7f}, {7304, 1, 10, 0.000015507723f},
      {0, 0, 1, 0.0f},               {7305, 1, 1, 0.0f},
  };
  for (const VoltsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " unipolar " << c.unipolar << " gain " << c.gain);
    EXPECT_FLOAT_EQ(VoltsPerBit(SetupOf(c.model, c.unipolar, c.gain)), c.volts);
  }
  // Single-precision constants, not doubles narrowed after the division.
  EXPECT_EQ(VoltsPerBit(SetupOf(7303, 0, 1)), 0.00031015446f);
  EXPECT_EQ(VoltsPerBit(SetupOf(7304, 1, 1)), 0.00015507723f);
}

// --- block mean --------------------------------------------------------------

// A block whose samples add up to sum, spread as evenly as int16 allows.
Block BlockWithSum(std::int32_t sum) {
  Block block{};
  const std::int32_t n = static_cast<std::int32_t>(kBlockSamples);
  const std::int32_t base = sum / n;
  const std::int32_t rest = sum % n;  // same sign as sum
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t extra = i < (rest < 0 ? -rest : rest) ? (rest < 0 ? -1 : 1) : 0;
    block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(base + extra);
  }
  return block;
}

TEST(AverageBlock, RoundsHalfAwayFromZeroInSinglePrecision) {
  const struct {
    std::int32_t sum, mean;
  } cases[] = {
      {0, 0},          {499, 0},          {500, 1},          {1499, 1},
      {1500, 2},       {-499, 0},         {-500, -1},        {-1499, -1},
      {-1500, -2},     {-2047500, -2048}, {2047500, 2048},
      // 12345.499 exactly, but 12345.5 in single precision: rounds up.
      {12345499, 12346}, {-12345499, -12346},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sum);
    Block block = BlockWithSum(c.sum);
    EXPECT_EQ(AverageBlock(block, 0, 7303), c.mean);
  }
}

TEST(AverageBlock, TwelveBitUnipolarUsesOnlyTheCodeBits) {
  for (std::int32_t model : {7300, 7301, 7302}) {
    SCOPED_TRACE(model);
    Block block;
    block.fill(static_cast<std::int16_t>(0xF123));  // 0x123 with stray high bits
    block[0] = static_cast<std::int16_t>(0x7123);
    EXPECT_EQ(AverageBlock(block, 1, model), 0x123);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::int16_t s) { return s == 0x123; }))
        << "the cut samples are written back";
  }
}

TEST(AverageBlock, KeepsHighBitsWhereTheyAreCodeBits) {
  Block block;
  block.fill(static_cast<std::int16_t>(0xF123));
  EXPECT_EQ(AverageBlock(block, 0, 7301), static_cast<std::int16_t>(0xF123)) << "12-bit bipolar";
  EXPECT_EQ(block[0], static_cast<std::int16_t>(0xF123));
  EXPECT_EQ(static_cast<std::uint16_t>(AverageBlock(block, 1, 7303)), 0xF123) << "16-bit unipolar";
}

TEST(AverageBlock, SixteenBitUnipolarMeanOfCodesAroundMidScale) {
  // Half the block at 0x7FFF and half at 0x8000: the mean is mid-scale, not
  // the near-zero value that a signed sum of 32767s and -32768s gives.
  Block midScale;
  std::fill(midScale.begin(), midScale.begin() + 500, static_cast<std::int16_t>(0x7FFF));
  std::fill(midScale.begin() + 500, midScale.end(), static_cast<std::int16_t>(0x8000));
  EXPECT_EQ(static_cast<std::uint16_t>(AverageBlock(midScale, 1, 7304)), 0x8000);

  // Codes all above mid-scale give exactly what the signed sum gives.
  Block high = BlockWithSum(-1152400);  // codes around 64383.6
  EXPECT_EQ(AverageBlock(high, 1, 7303), -1152);
  EXPECT_EQ(static_cast<std::uint16_t>(AverageBlock(high, 1, 7303)), 64384);
}

// --- simulation --------------------------------------------------------------

struct SimulationCase {
  const char* name;
  std::int32_t model, unipolar, code;
  std::int16_t usual, lowest, highest;  // every sample within lowest..highest
};

class SimulateBlockTest : public testing::TestWithParam<SimulationCase> {
 protected:
  ManualClock clock;
  SimulatedCode code;
  SimulatedSource source{code, clock};
};

TEST_P(SimulateBlockTest, StaysNearTheCodeWithoutWrapping) {
  const SimulationCase& c = GetParam();
  code.Set(c.code);
  int usual = 0, noisy = 0;
  for (int run = 0; run < 10; ++run) {
    Block block{};
    AcquisitionSetup setup = SetupOf(c.model, c.unipolar, 1);
    setup.samples = block.data();
    setup.sampleCount = kBlockSamples;
    ASSERT_EQ(source.SimulateBlock(setup), 0);
    for (std::int16_t s : block) {
      ASSERT_GE(s, c.lowest);
      ASSERT_LE(s, c.highest);
      (s == c.usual ? usual : noisy)++;
    }
  }
  EXPECT_GT(usual, 9500) << "mostly the code itself";
  EXPECT_GT(noisy, 0) << "with a little noise";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SimulateBlockTest,
    testing::Values(
        SimulationCase{"TwelveBitTopNeverWrapsNegative", 7301, 0, 0x7FF, 2047, 2038, 2047},
        SimulationCase{"TwelveBitBottomNeverWrapsPositive", 7300, 0, 0x800, -2048, -2048, -2039},
        SimulationCase{"TwelveBitMidScale", 7302, 0, 0x000, 0, -9, 9},
        SimulationCase{"TwelveBitUnipolarUpperHalf", 7301, 1, 0x850, 0x850, 0x847, 0x859},
        SimulationCase{"SixteenBitTopNeverWrapsNegative", 7303, 0, 0x7FFF, 32767, 32758, 32767},
        SimulationCase{"SixteenBitBottomNeverWrapsPositive", 7304, 0, 0x8000, -32768, -32768,
                       -32759}),
    [](const testing::TestParamInfo<SimulationCase>& info) { return info.param.name; });

TEST(SimulateBlock, PacesTheBlockAndSetsVoltsPerCode) {
  ManualClock clock;
  SimulatedCode code;
  EXPECT_EQ(code.Get(), 0x7FF);
  SimulatedSource source(code, clock);
  Block block{};
  AcquisitionSetup setup = SetupOf(7301, 0, 2);
  setup.samples = block.data();
  setup.sampleCount = kBlockSamples;
  ASSERT_EQ(source.SimulateBlock(setup), 0);
  EXPECT_EQ(clock.Now(), 125ms) << "1 ms after every eighth sample";
  EXPECT_FLOAT_EQ(setup.voltsPerBit, 0.0025f);
}

TEST(SimulateBlock, FollowsTheCodeWrittenFromAnotherThread) {
  ManualClock clock;
  SimulatedCode code;
  SimulatedSource source(code, clock);
  Block block{};
  code.Set(0x100);
  std::thread worker([&] {
    AcquisitionSetup setup = SetupOf(7301, 1, 1);
    setup.samples = block.data();
    setup.sampleCount = kBlockSamples;
    for (int run = 0; run < 20; ++run) source.SimulateBlock(setup);
  });
  for (std::int32_t c = 0x101; c < 0x200; ++c) code.Set(c);
  worker.join();
  EXPECT_EQ(code.Get(), 0x1FF);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(),
                          [](std::int16_t s) { return s >= 0x100 - 9 && s <= 0x1FF + 9; }));
}

}  // namespace
}  // namespace kelm
