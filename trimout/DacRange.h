#pragma once
// Volts per DAC code of each output range, as the wizard and the output test
// hold them: 32722 codes span 10 V bipolar, 65444 codes 10 V unipolar.

namespace kelm {

inline constexpr float kBipolarVoltsPerBit = 20.0f / 65444.0f;
inline constexpr float kUnipolarVoltsPerBit = 10.0f / 65444.0f;

constexpr float VoltsPerBitOf(int unipolar) {
  return unipolar == 1 ? kUnipolarVoltsPerBit : kBipolarVoltsPerBit;
}

}  // namespace kelm
