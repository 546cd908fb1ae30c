#pragma once
// What an input calibration must leave on a board, worked out from the
// wizard's measured points the long way round, without the program's table
// code; and boards with known errors and a stored area to calibrate.

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "emulator/Emulator.h"

namespace kelm::test {

using Words = emu::CalibrationWords;

inline constexpr int kTableWords = 768;
inline constexpr int kOffsetWord = 768;  // first gain offset in the calibration area

// ----------------------------------------------------- independent arithmetic
// What the board must hold after a save, worked out here from the wizard's
// measured points the long way round, without the program's table code.

inline std::uint32_t Swapped(std::uint32_t word) {
  const std::uint32_t low = word & 0xFFFF;
  return (word & 0xFFFF0000u) | ((low & 0xFF) << 8) | (low >> 8);
}

struct Points {
  int eNeg, cNeg, eZero, ePos, cPos;
};

// The range's gain-1 entries, two's complement in 8 or 12 bits.
inline std::vector<int> TableEntries(const Points& p, bool sixteenBit, int range) {
  const int n = sixteenBit ? 512 : 256;
  const double perEntry = sixteenBit ? 128.0 : 16.0;
  const int mask = sixteenBit ? 0xFFF : 0xFF;
  std::vector<int> entries(static_cast<std::size_t>(n));
  if (range == 1) {
    const double s = (p.ePos - p.eZero) / (n - (n * perEntry - p.cPos) / perEntry);
    for (int i = 0; i < n; ++i) entries[i] = static_cast<int>(std::trunc(p.eZero + i * s)) & mask;
    return entries;
  }
  const int half = n / 2;
  const double s1 = (p.eNeg - p.eZero + 1) / (half - (half * perEntry - 1 - p.cNeg) / perEntry);
  const double s2 = (p.ePos - p.eZero - 1) / (half - (half * perEntry - p.cPos) / perEntry);
  for (int i = 0; i < half; ++i) {
    entries[i] = static_cast<int>(std::trunc(p.eNeg - i * s1)) & mask;
    entries[half + i] = static_cast<int>(std::trunc(p.eZero + i * s2)) & mask;
  }
  return entries;
}

// The stored area with the range's entries in the low halves of its words.
inline Words WithTable(Words words, const std::vector<int>& e, bool sixteenBit, int range) {
  auto setLow = [&](int word, std::uint32_t low) {
    words[word] = (words[word] & 0xFFFF0000u) | low;
  };
  const int base = 128 * range;
  for (int k = 0; k < 128; ++k) {
    if (!sixteenBit) {
      setLow(base + k, e[2 * k] | e[2 * k + 1] << 8);
      continue;
    }
    setLow(base + k, (e[2 * k] & 0xFF) | (e[2 * k + 1] & 0xFF) << 8);
    setLow(256 + base + k, (e[256 + 2 * k] & 0xFF) | (e[256 + 2 * k + 1] & 0xFF) << 8);
    setLow(512 + base + k, (e[4 * k] >> 8) | (e[4 * k + 1] >> 8) << 4 | (e[4 * k + 2] >> 8) << 8 |
                               (e[4 * k + 3] >> 8) << 12);
  }
  return words;
}

inline int GainOffset(const Points& p, int range) {
  const double a = range == 1 ? (p.ePos + p.eZero) / 2.0 : (p.ePos + p.eNeg + p.eZero) / 3.0;
  return static_cast<int>(std::trunc(p.eZero >= 0 ? a + 0.5 : a - 0.5));
}

inline int GainIndexOf(int gain) {
  switch (gain) {
    case 2: case 10: return 1;
    case 4: case 100: return 2;
    case 8: case 1000: return 3;
    default: return 0;
  }
}

// The code a calibration point's voltage must read once the board is calibrated.
inline int TargetCode(bool sixteenBit, int range, int gain, int page) {
  if (page == 2) return 0;
  const int full = range == 1 ? (sixteenBit ? 64483 : 3999) : (sixteenBit ? 32241 : 1999);
  const int negative = sixteenBit ? 32242 : 2000;
  const int margin = gain == 1 ? 0 : page == 1 ? 100 : 99;
  return page == 1 ? margin - negative : full - margin;
}

// ------------------------------------------------------------------ boards

struct ScenarioBoard {
  const char* name;
  int model;
  bool variantV;
  int tolerance;  // codes off the target a calibrated board may read
  std::array<int, 4> gainCodes;
};
inline const ScenarioBoard k7300{"7300", 7300, false, 2, {1, 1, 1, 1}};
inline const ScenarioBoard k7301{"7301", 7301, false, 2, {1, 2, 4, 8}};
inline const ScenarioBoard k7302{"7302", 7302, false, 2, {1, 10, 100, 1000}};
inline const ScenarioBoard k7303V{"7303V", 7303, true, 4, {1, 2, 4, 8}};
inline const ScenarioBoard k7304{"7304", 7304, false, 4, {1, 10, 100, 1000}};

inline void PrintTo(const ScenarioBoard& b, std::ostream* os) { *os << b.name; }

inline bool SixteenBit(const ScenarioBoard& b) { return b.model >= 7303; }

// Errors that make every point read several codes off, with a gain error the
// same at every gain, so that a gain offset can take up what the gain-1 table
// leaves at the higher gains. Unipolar offsets are positive: at 0 V the
// converter cannot show a negative one.
inline emu::BoardDescription WithErrors(const ScenarioBoard& b) {
  emu::BoardDescription d;
  d.model = b.model;
  d.variantV = b.variantV;
  d.timeScale = 0;
  const bool high = SixteenBit(b);
  for (int g = 0; g < emu::kGainIndices; ++g) {
    d.adcOffsetCodes[0][g] = (high ? 40.0 : 6.0) + g * (high ? 2.0 : 1.0);
    d.adcOffsetCodes[1][g] = (high ? 30.0 : 5.0) + g * (high ? 2.0 : 1.0);
  }
  d.adcGainError = {high ? 0.0025 : 0.006, high ? -0.002 : -0.0025};
  d.adcNoiseCodes = high ? 2.0 : 0.5;
  d.seed = 7;
  return d;
}

// A stored area as a board left by earlier calibrations holds it: output
// corrections in every high half, no input table, some gain offsets; RAM
// holds the same in working form.
inline Words StoredBefore() {
  Words w{};
  for (int i = 0; i < kTableWords; ++i)
    w[i] = (0x1000u + 7u * static_cast<std::uint32_t>(i)) << 16 | 0xFFFFu;
  for (int j = 0; j < 8; ++j) w[kOffsetWord + j] = j % 4 == 0 ? 0 : static_cast<std::uint32_t>(-j);
  return w;
}

inline Words WorkingFormOf(const Words& stored) {
  Words ram = stored;
  for (int i = 0; i < kTableWords; ++i) ram[i] = Swapped(stored[i]);
  return ram;
}

}  // namespace kelm::test
