// A calibration done the way the programs do it: measure the uncorrected
// board at the three points, turn the offsets into tables with the formulas
// of the calibration programs, load them into on-board RAM, and the board
// reads right.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "emulator/AnalogModel.h"
#include "tests/emulator/LibraryFixture.h"

namespace kelm::emu {
namespace {

using test::LibraryFixture;

// Turns a table word from image form into the working form RAM holds, or back, since swapping
// twice restores it: 0xABCD1234 becomes 0xABCD3412. The high half, which belongs to the DACs, is
// left alone.
std::uint32_t SwapLowHalf(std::uint32_t word) {
  return (word & 0xFFFF0000u) | ((word & 0xFFu) << 8) | ((word >> 8) & 0xFFu);
}

struct Point {
  int expected;  // code the voltage should give
  float volts;
};

// Range 0 is bipolar and 1 is unipolar, here and in the table layout.
struct AdcCase {
  int model;
  int range;
};

class AdcCalibration : public LibraryFixture, public testing::WithParamInterface<AdcCase> {
 protected:
  bool HighResolution() const { return GetParam().model >= 7303; }

  // Builds the points in rising order, which the test relies on when it picks offsets by index.
  // Bipolar gives three, unipolar two, as it has no negative side. The factor is volts per code:
  // 2000 codes of 0.005 V make 10 V at 12 bits, and 32242 codes of 0.00031015446 V make the same
  // at 16 bits.
  std::vector<Point> Points() const {
    const bool hr = HighResolution();
    const float f = GetParam().range == 0 ? (hr ? 0.00031015446f : 0.005f)
                                          : (hr ? 0.00015507723f : 0.0025f);
    const int negative = hr ? 32242 : 2000;
    const int positive = GetParam().range == 0 ? (hr ? 32241 : 1999) : (hr ? 64483 : 3999);
    std::vector<Point> points;
    if (GetParam().range == 0) points.push_back({-negative, f * float(-negative)});
    points.push_back({0, 0.0f});
    points.push_back({positive, f * float(positive)});
    return points;
  }

  // The source is set before the block is taken, so all its samples see this voltage, and the mean
  // evens out noise. The result includes whatever correction RAM holds at the time.
  int Measure(const Point& p) {
    emulator->SetSourceVolts(0, p.volts);
    const auto block = Block(adc, GetParam().model, {GetParam().range, 1});
    EXPECT_EQ(block.size(), 1000u);
    return Mean(block, GetParam().model, GetParam().range);
  }

  // The gain-1 table from the three offsets, as the ADC calibration
  // computes it (entries truncated toward zero, masked to their width).
  std::vector<int> Entries(int eNeg, int cNeg, int e0, int ePos, int cPos) const {
    // Each half of a bipolar table is a straight line: the lower starts at eNeg, the upper at e0.
    // The slope divides the change in offset by the number of entries up to the measured code. At
    // 12 bits with e0 = 4, ePos = 9 and cPos = 1990, s2 is 4 / (128 - 58 / 16.0), about 0.032, so
    // entry 128 + 124 is 7.98, truncated to 7. perEntry is a double so that partial entries count.
    // Masking stores negatives in two's complement: -3 becomes 0xFD at 8 bits.
    const bool hr = HighResolution();
    const int count = hr ? 512 : 256, half = count / 2;
    const int mask = hr ? 0xFFF : 0xFF;
    const double perEntry = hr ? 128 : 16;
    std::vector<int> entries(count);
    if (GetParam().range == 0) {
      const double s1 = (eNeg - e0 + 1) / (half - ((hr ? 32767 : 2047) - cNeg) / perEntry);
      const double s2 = (ePos - e0 - 1) / (half - ((hr ? 32768 : 2048) - cPos) / perEntry);
      for (int i = 0; i < half; ++i) entries[i] = int(std::trunc(eNeg - i * s1)) & mask;
      for (int j = 0; j < half; ++j) entries[half + j] = int(std::trunc(e0 + j * s2)) & mask;
    } else {
      // One line over the whole table; eNeg and cNeg are not used in this range.
      const double s = (ePos - e0) / (count - ((hr ? 65536 : 4096) - cPos) / perEntry);
      for (int i = 0; i < count; ++i) entries[i] = int(std::trunc(e0 + i * s)) & mask;
    }
    return entries;
  }

  // Packs the entries into the low halves of the range's table words.
  CalibrationWords Pack(const std::vector<int>& entries) const {
    // The words must start at zero because entries are ORed in. Two low bytes share a word, and at
    // 16-bit resolution four top nibbles share another. Bipolar entry 301 with value 0x5A7 puts
    // 0xA7 in bits 8-15 of word 256 + 22 = 278 and 0x5 in bits 4-7 of word 512 + 75 = 587. The
    // shift by 8 relies on the entries being masked already.
    CalibrationWords image{};
    const int r = GetParam().range;
    for (int e = 0; e < int(entries.size()); ++e) {
      const int low = entries[e] & 0xFF;
      const int word = e < 256 ? r * 128 + e / 2 : 256 + r * 128 + (e - 256) / 2;
      image[word] |= std::uint32_t(low) << (8 * (e % 2));
      if (HighResolution())
        image[512 + r * 128 + e / 4] |= std::uint32_t(entries[e] >> 8) << (4 * (e % 4));
    }
    return image;
  }

  std::int32_t adc = -1;
};

TEST_P(AdcCalibration, TablesFromMeasuredOffsetsMakeTheBoardReadRight) {
  const AdcCase& c = GetParam();
  const bool hr = HighResolution();
  AddBoard(0, BoardDescription::Typical(c.model, false));
  // The board's own description is read back and added again with a time scale of 0. The device is
  // allocated only after that, so it belongs to the final board.
  BoardDescription atOnce = *emulator->Description(0);
  atOnce.timeScale = 0;
  AddBoard(0, atOnce);
  adc = Allocate("ADC0", 0);
  ASSERT_GE(adc, 0);
  // The limit is the largest positive value an entry can hold, 12 bits signed or 8 bits signed; a
  // larger offset would change sign when masked.
  const int limit = hr ? 2047 : 127, tolerance = hr ? 4 : 2;

  // Measurements with the working correction neutral.
  emulator->SetRam(0, CalibrationWords{});
  const std::vector<Point> points = Points();
  std::vector<int> errors, codes;
  bool visiblyWrong = false;
  for (const Point& p : points) {
    const int mean = Measure(p);
    // The error is what must be added to the reading. Both sides are narrowed alike, so unipolar
    // codes above 32767 still subtract properly: 64483 and 64470 become -1053 and -1066, giving
    // 13.
    const int error = std::int16_t(p.expected) - std::int16_t(mean);
    EXPECT_LE(std::abs(error), limit) << p.volts;
    visiblyWrong |= std::abs(error) > tolerance;
    errors.push_back(error);
    // The mask undoes the narrowing, so -1066 is kept as 64470, the unsigned code Entries expects.
    codes.push_back(std::int16_t(mean) & (hr ? 0xFFFF : 0x0FFF));
  }
  // Guards against an empty success: a board that read right without tables would prove nothing
  // about them.
  EXPECT_TRUE(visiblyWrong);

  const bool bipolar = c.range == 0;
  // Unipolar has no negative point, so its errors start with the one at zero.
  const std::vector<int> entries =
      bipolar ? Entries(errors[0], codes[0], errors[1], errors[2], codes[2])
              : Entries(0, 0, errors[0], errors[1], codes[1]);
  const CalibrationWords image = Pack(entries);
  CalibrationWords ram{};
  // Correction looks entries up in working form, so the packed image is swapped on its way into
  // RAM. Only the 768 table words are filled; the rest stay zero.
  for (std::size_t i = 0; i < 768; ++i) ram[i] = SwapLowHalf(image[i]);
  emulator->SetRam(0, ram);

  for (const Point& p : points) {
    const int mean = Measure(p);
    // A bipolar code is signed, but the unipolar top point of 64483 would turn negative as 16 bits
    // and is compared as it is.
    const int read = bipolar ? std::int16_t(mean) : mean;
    EXPECT_NEAR(read, p.expected, tolerance) << "at " << p.volts << " V";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryResolutionAndRange, AdcCalibration,
                         testing::Values(AdcCase{7300, 0}, AdcCase{7301, 0}, AdcCase{7302, 1},
                                         AdcCase{7303, 0}, AdcCase{7304, 1}, AdcCase{7301, 1},
                                         AdcCase{7303, 1}),
                         [](const testing::TestParamInfo<AdcCase>& info) {
                           return std::to_string(info.param.model) +
                                  (info.param.range ? "Unipolar" : "Bipolar");
                         });

struct DacCase {
  int dac;
  int range;
};

class DacCalibration : public LibraryFixture, public testing::WithParamInterface<DacCase> {
 protected:
  // The limits keep base code plus offset inside the range's codes: -32722 - 46 is -32768, 32721 +
  // 46 is 32767 and 65444 + 91 is 65535.
  struct DacPoint {
    int baseCode;
    int lowest, highest;  // offsets the adjustment slider reaches
  };

  // Drives the output and leaves it at this code. Success is 1 for this call, unlike the 0 of the
  // setup calls.
  double MeterAt(int code) {
    EXPECT_EQ(library.QX_SetDaOutput(dac, code, 2), 1);
    return *emulator->MeterVolts(0, GetParam().dac);
  }

  // The operator's adjustment: the offset whose output is nearest the target.
  int Adjust(const DacPoint& p) {
    // Tries each offset in turn. The strict comparison keeps the lowest one on a tie, and the
    // large starting error makes sure the first is taken. RAM must still be clear, or the offsets
    // would come out relative to an existing correction.
    const double target = p.baseCode * DacVoltsPerCode(GetParam().range);
    int best = 0;
    double bestError = 1e9;
    for (int offset = p.lowest; offset <= p.highest; ++offset) {
      const double error = std::abs(MeterAt(p.baseCode + offset) - target);
      if (error < bestError) bestError = error, best = offset;
    }
    return best;
  }

  std::int32_t dac = -1;
};

TEST_P(DacCalibration, TablesFromAdjustedOffsetsMakeTheOutputRight) {
  const DacCase& c = GetParam();
  // The board must be a variant one, since others ignore the DAC tables.
  AddBoard(0, BoardDescription::Typical(7303, true));
  emulator->SetRam(0, CalibrationWords{});
  dac = Allocate(c.dac ? "DAC1" : "DAC0", 0);
  ASSERT_EQ(library.QX_SetDataOffset(dac, c.range ? "UNIPOLAR" : "BIPOLAR"), 0);
  ASSERT_EQ(library.QX_InitDevice(dac), 0);

  const bool bipolar = c.range == 0;
  const std::vector<DacPoint> points =
      bipolar ? std::vector<DacPoint>{{-32722, -46, 127}, {0, -127, 127}, {32721, -127, 46}}
              : std::vector<DacPoint>{{0, 0, 254}, {65444, -127, 91}};
  const double volts = DacVoltsPerCode(c.range);
  std::vector<int> offsets;
  bool visiblyWrong = false;
  for (const DacPoint& p : points) {
    offsets.push_back(Adjust(p));
    // Measured without the adjustment, so it shows the board's own error, and at least one point
    // must be over two codes off.
    visiblyWrong |= std::abs(MeterAt(p.baseCode) - p.baseCode * volts) > 2 * volts;
  }
  EXPECT_TRUE(visiblyWrong);

  // The table as the output calibration computes it.
  std::vector<int> entries(256);
  if (bipolar) {
    // The table is indexed by the code's top byte, so entries 0-127 serve codes from 0 up and
    // 128-255 those from -32768 up to -1. Hence the first half starts at o0 and the second at
    // oNeg. With o0 = 4 and oPos = -12, s1 is -15 / (128 - 59 / 256.0), about -0.117, and entry
    // 127 is -10.9, truncated to -10 and stored as 0xF6.
    const int oNeg = offsets[0], o0 = offsets[1], oPos = offsets[2], b = 32721;
    const double s1 = (oPos - o0 + 1) / (128 - (32768 - (b + oPos)) / 256.0);
    const double s2 = (oNeg - o0 - 1) / (128 - (32767 - (b + oNeg)) / 256.0);
    for (int i = 0; i < 128; ++i) entries[i] = int(std::trunc(o0 + i * s1)) & 0xFF;
    for (int j = 0; j < 128; ++j) entries[128 + j] = int(std::trunc(oNeg - j * s2)) & 0xFF;
  } else {
    const int o0 = offsets[0], oPos = offsets[1], b = 65444;
    // Unipolar codes run from 0 to 65535 without a sign, so one line covers all 256 entries.
    const double s = (oPos - o0) / (256 - (65536 - (b + oPos)) / 256.0);
    for (int i = 0; i < 256; ++i) entries[i] = int(std::trunc(o0 + i * s)) & 0xFF;
  }
  // DAC entries take the high halves, the even one in bits 24-31, and need no byte swap. Entry 5
  // of DAC 1 unipolar goes to bits 16-23 of word 256 + 128 + 2 = 386.
  CalibrationWords ram{};
  for (int i = 0; i < 256; ++i)
    ram[256 * c.dac + 128 * c.range + i / 2] |= std::uint32_t(entries[i]) << (i % 2 ? 16 : 24);
  emulator->SetRam(0, ram);

  // The bare base codes are sent this time, so the offset has to come from the table.
  for (const DacPoint& p : points)
    EXPECT_NEAR(MeterAt(p.baseCode), p.baseCode * volts, 2 * volts) << p.baseCode;
}

INSTANTIATE_TEST_SUITE_P(EveryDacAndRange, DacCalibration,
                         testing::Values(DacCase{0, 0}, DacCase{0, 1}, DacCase{1, 0},
                                         DacCase{1, 1}),
                         [](const testing::TestParamInfo<DacCase>& info) {
                           return "Dac" + std::to_string(info.param.dac) +
                                  (info.param.range ? "Unipolar" : "Bipolar");
                         });

// Without the "-V" tables the board ignores the high halves.
TEST_F(LibraryFixture, DacTablesApplyOnlyOnVariantBoards) {
  for (bool variantV : {false, true}) {
    // With an ideal board and no meter noise, the table entry is the only thing that can move the
    // output, which allows the tight tolerance below.
    BoardDescription d = Ideal(7301, variantV);
    d.meterNoiseVolts = 0;
    AddBoard(0, d);
    CalibrationWords ram{};
    ram[0] = 0x0A000000;  // DAC 0 bipolar entry 0: +10 codes
    emulator->SetRam(0, ram);
    const std::int32_t dac = Allocate("DAC0", 0);
    // No data offset is chosen, so the device has to start out bipolar for entry 0 of that table
    // to apply.
    ASSERT_EQ(library.QX_InitDevice(dac), 0);
    // Code 100 has a top byte of 0 and so selects entry 0.
    ASSERT_EQ(library.QX_SetDaOutput(dac, 100, 2), 1);
    const double volts = DacVoltsPerCode(0);
    EXPECT_NEAR(*emulator->MeterVolts(0, 0), (variantV ? 110 : 100) * volts, 1e-5);
    // DAC 1 was never driven and must stay at zero.
    EXPECT_NEAR(*emulator->MeterVolts(0, 1), 0.0, 1e-5);
  }
}

}  // namespace
}  // namespace kelm::emu
