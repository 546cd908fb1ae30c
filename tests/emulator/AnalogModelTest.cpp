#include "emulator/AnalogModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelm::emu {
namespace {

BoardDescription Ideal(int model, bool variantV = false) {
  BoardDescription d;
  d.model = model;
  d.variantV = variantV;
  return d;
}

// On-board RAM holds the ADC halves byte-swapped; the board turns them back
// before it looks an entry up.
TEST(AdcCorrection, ReadsEntriesFromTheWorkingFormOfTheTable) {
  struct Case {
    int model;
    int range;
    std::size_t word;
    std::uint32_t ramWord;  // as written in working form
    int rawCode;            // a code corrected by the entry
    int correction;
  };
  const Case cases[] = {
      // 12-bit bipolar entry 5 (odd: bits 8-15 of word 2) = 0x12; working
      // form puts it in bits 0-7. Entry 5 corrects offset-binary 80..95.
      {7301, 0, 2, 0x00000012, -2048 + 80, 0x12},
      {7301, 0, 2, 0x00000012, -2048 + 64, 0},
      // Entry 4 of the same word: image bits 0-7, RAM bits 8-15; -1 as 0xFF.
      {7301, 0, 2, 0x0000FF00, -2048 + 64, -1},
      // 12-bit unipolar entry 255 in word 128 + 127, codes 4080..4095.
      {7302, 1, 255, 0x00000080, 4095, -128},
      // High halves belong to the DACs and never change an ADC reading.
      {7301, 0, 2, 0xABCD0000, -2048 + 80, 0},
  };
  for (const Case& c : cases) {
    CalibrationWords ram{};
    ram[c.word] = c.ramWord;
    const AdcModel model(Ideal(c.model), c.range, 1, ram);
    EXPECT_EQ(model.Correction(c.rawCode), c.correction) << c.model << " word " << c.word;
  }
}

TEST(AdcCorrection, ReadsTwelveBitEntriesOfSixteenBitBoards) {
  // Entry 0x5A7 at index 4k+1 with k = 3: 0xA7 in bits 8-15 of word 2k + 1
  // ... of the image word holding entries 6 and 7, i.e. word 3; its top four
  // bits in bits 4-7 of word 512 + 1 (entries 4..7).
  CalibrationWords image{};
  const int index = 7;
  image[index / 2] = 0xA7u << 8;
  image[512 + index / 4] = 0x5u << (4 * (index % 4));
  CalibrationWords ram{};
  for (std::size_t i = 0; i < 768; ++i) {
    const std::uint32_t w = image[i];
    ram[i] = (w & 0xFFFF0000u) | ((w & 0xFFu) << 8) | ((w >> 8) & 0xFFu);
  }
  const AdcModel model(Ideal(7303), 0, 1, ram);
  const int firstCode = -32768 + index * 128;
  EXPECT_EQ(model.Correction(firstCode), 0x5A7);
  EXPECT_EQ(model.Correction(firstCode + 127), 0x5A7);
  EXPECT_EQ(model.Correction(firstCode + 128), 0);
  // Entry 256 and up come from the second group; -1 reads as 0xFFF there.
  ram[256] = 0x0000FF00;
  ram[512 + 64] = 0x00000F00;
  EXPECT_EQ(AdcModel(Ideal(7303), 0, 1, ram).Correction(0), -1);
}

// Every gain of a range sees the reference's gain error, a higher gain its
// amplifier's term on top and its own offset; a typical board's amplifier
// terms are a few ppm, a tenth of a code or less at full scale.
TEST(AdcConversion, EveryGainSeesTheReferencesErrorAndItsAmplifiersOwn) {
  BoardDescription d = Ideal(7303);
  d.adcGainError = {0.002, -0.001};
  d.adcAmplifierError[0][2] = 0.0005;
  d.adcOffsetCodes[0][2] = 7;
  const CalibrationWords ram{};
  const struct {
    int range, gainCode;
    double volts;
    int raw;
  } cases[] = {
      {0, 1, 5.0, 16153},   // 16121 x 1.002
      {0, 2, 2.5, 16153},   // the same reference, gain 2 has no term of its own
      {0, 4, 1.25, 16168},  // 16121 x 1.0025 + 7, rounded
      {1, 8, 1.25, 64420},  // 64484 x 0.999
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdcModel(d, c.range, c.gainCode, ram).RawCode(c.volts, 0), c.raw)
        << "range " << c.range << " gain " << c.gainCode;

  const BoardDescription typical = BoardDescription::Typical(7303, true);
  for (int range : {0, 1})
    for (int g = 0; g < kGainIndices; ++g)
      EXPECT_LE(std::abs(typical.adcAmplifierError[range][g]) * 32767, 0.15) << range << " " << g;
}

TEST(DacCorrection, IndexesTheTableByTheCodesTopByte) {
  CalibrationWords ram{};
  ram[256 + 128 + 0] = 0x12340000;  // DAC 1 unipolar entries 0 (0x12) and 1 (0x34)
  ram[256 + 64] = 0x00F60000;       // DAC 1 bipolar entry 129: -10
  const DacModel unipolar(Ideal(7301, true), 1, 1);
  EXPECT_EQ(unipolar.RegisterCode(ram, 255), 255 + 0x12);
  EXPECT_EQ(unipolar.RegisterCode(ram, 256), 256 + 0x34);
  const DacModel bipolar(Ideal(7301, true), 1, 0);
  EXPECT_EQ(bipolar.RegisterCode(ram, -32768 + 256), -32768 + 256 - 10);
  // The register stays within the range's codes.
  ram[0] = 0x7F7F0000;
  EXPECT_EQ(DacModel(Ideal(7301, true), 0, 0).RegisterCode(ram, 0), 127);
  ram[127] = 0x7F7F0000;
  EXPECT_EQ(DacModel(Ideal(7301, true), 0, 0).RegisterCode(ram, 32767), 32767);
  EXPECT_EQ(DacModel(Ideal(7301, false), 0, 0).RegisterCode(ram, 0), 0);
}

TEST(BenchMeter, ReadsToItsResolution) {
  BoardDescription d = Ideal(7301);
  d.meterResolutionVolts = 1e-5;
  BenchMeter meter(d, 1);
  EXPECT_DOUBLE_EQ(meter.Read(1.234567), 1.23457);
  EXPECT_DOUBLE_EQ(meter.Read(-9.999994), -9.99999);
}

// Whatever a description or RAM holds (a peer may write what the checks
// refuse), a conversion is a code of the range and the table is never
// indexed outside itself.
TEST(AdcModel, EveryConversionStaysWithinItsRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int model : {7301, 7303}) {
    for (int range : {0, 1}) {
      BoardDescription d;
      d.model = model;
      d.adcGainError[range] = -1;
      d.adcOffsetCodes[range][0] = 1e300;
      CalibrationWords ram;
      ram.fill(0x7FFF7FFFu);
      const AdcModel adc(d, range, 1, ram);
      const AdcRange codes = AdcRangeOf(model == 7303, range);
      for (double volts : {1e308, -1e308, inf, -inf, nan, 5.0}) {
        for (double noise : {0.0, nan, -inf}) {
          const int raw = adc.RawCode(volts, noise);
          EXPECT_GE(raw, codes.minCode) << volts << " " << noise;
          EXPECT_LE(raw, codes.maxCode) << volts << " " << noise;
          const std::int16_t sample = adc.Sample(volts, noise);
          const int code = range == 0 ? int(sample) : int(std::uint16_t(sample));
          EXPECT_GE(code, codes.minCode);
          EXPECT_LE(code, codes.maxCode);
        }
      }
      for (int raw : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(adc.Correction(raw), adc.Correction(raw < 0 ? codes.minCode : codes.maxCode));
    }
  }
}

}  // namespace
}  // namespace kelm::emu
