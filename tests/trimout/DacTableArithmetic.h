#pragma once
// The table a save of the output wizard must store, worked out from the
// offsets chosen at the points without the program's code, for the tests
// that check what the board holds afterwards.

#include <array>
#include <cmath>
#include <cstdint>

#include "emulator/Emulator.h"

namespace kelm::test {

// The 256 entries of a range from the offsets at -10 V (om), 0 V (oz) and
// +10 V (op).
inline std::array<int, 256> ExpectedEntries(int om, int oz, int op, int unipolar) {
  std::array<int, 256> e{};
  if (unipolar == 1) {
    const int b = 65444;
    const double s = (op - oz) / (256 - (65536 - (b + op)) / 256.0);
    for (int i = 0; i < 256; ++i) e[i] = static_cast<int>(std::trunc(oz + i * s)) & 0xFF;
    return e;
  }
  const int b = 32721;  // both halves take the +10 V point's base code
  const double s1 = (op - oz + 1) / (128 - (32768 - (b + op)) / 256.0);
  const double s2 = (om - oz - 1) / (128 - (32767 - (b + om)) / 256.0);
  for (int i = 0; i < 128; ++i) {
    e[i] = static_cast<int>(std::trunc(oz + i * s1)) & 0xFF;
    e[128 + i] = static_cast<int>(std::trunc(om - i * s2)) & 0xFF;
  }
  return e;
}

// The stored area with the range's entries in the high halves of its 128
// words, two to a word, the even entry on top.
inline emu::CalibrationWords WithDacTable(emu::CalibrationWords words, int dac, int unipolar,
                                          const std::array<int, 256>& e) {
  const int first = 256 * dac + 128 * unipolar;
  for (int k = 0; k < 128; ++k)
    words[first + k] = static_cast<std::uint32_t>(e[2 * k] << 24 | e[2 * k + 1] << 16) |
                       (words[first + k] & 0xFFFFu);
  return words;
}

}  // namespace kelm::test
