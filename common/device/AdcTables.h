#pragma once
// The arithmetic that turns Trimin's three measured points into the board's
// ADC correction: the gain-1 table of a range, or the offset of a higher gain.
// Everything is computed in double precision and truncated toward zero.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelm {

// The results of the three measurement points: an error is the expected code
// minus the measured code, a code the measured mean masked to the board's
// sample width.
struct AdcMeasurements {
  int errorNegative = 0;
  int codeNegative = 0;
  int errorZero = 0;
  int errorPositive = 0;
  int codePositive = 0;
};

// The range's table entries (512 on a 16-bit board, 256 otherwise), each
// masked to its width; nothing when a slope's denominator is zero or below,
// which no accepted measurement gives and which must not be divided by.
std::optional<std::vector<std::uint16_t>> ComputeAdcEntries(const AdcMeasurements& points,
                                                            bool highResolution, int range);

// The offset for a gain other than 1, as its low 16 bits: the mean of the
// range's errors (three bipolar, the zero and positive points unipolar).
// Rounding goes away from zero by the sign of the zero-point error, not of
// the mean.
std::int16_t ComputeGainOffset(const AdcMeasurements& points, int range);

}  // namespace kelm
