#pragma once
// The codes the output test walks through and the voltage it shows for each.

#include <cstdint>
#include <span>
#include <string>

namespace kelm {

// Bipolar: a "1" walking up to full scale, then down the negative half
// (33 codes); unipolar: up to 5 V and 10 V (18 codes).
std::span<const std::int32_t> TestSequence(int unipolar);

// "%4.6f" of the volts the code should give: code x span x the single-
// precision 1/65444, multiplied in double precision.
std::string TestVoltageText(std::int32_t code, int unipolar);

}  // namespace kelm
