#include "common/device/AdcTables.h"

#include <cmath>

#include "common/device/CalibrationImage.h"

namespace kelm {

namespace {

// The low bits of trunc(value) as a two's-complement integer, modulo
// `modulus`; fmod keeps this exact without converting a large double to int.
std::uint32_t TruncatedLowBits(double value, double modulus) {
  double bits = std::fmod(std::trunc(value), modulus);
  if (bits < 0.0) bits += modulus;
  return static_cast<std::uint32_t>(bits);
}

// rise / (entries - (fullScale - code) / codesPerEntry), or nothing when the
// denominator is zero or below.
std::optional<double> Slope(double rise, double entries, double fullScale, double code,
                            double codesPerEntry) {
  const double run = entries - (fullScale - code) / codesPerEntry;
  if (!(run > 0.0)) return std::nullopt;
  return rise / run;
}

void FillLine(std::vector<std::uint16_t>& entries, int first, int count, double start, double slope,
              double modulus) {
  for (int j = 0; j < count; ++j)
    entries[first + j] = static_cast<std::uint16_t>(TruncatedLowBits(start + j * slope, modulus));
}

}  // namespace

std::optional<std::vector<std::uint16_t>> ComputeAdcEntries(const AdcMeasurements& points,
                                                            bool highResolution, int range) {
  const int count = AdcEntryCount(highResolution);
  const int half = count / 2;
  const double codesPerEntry = highResolution ? 128.0 : 16.0;
  const double modulus = AdcEntryMask(highResolution) + 1.0;
  const double eNeg = points.errorNegative, eZero = points.errorZero, ePos = points.errorPositive;
  std::vector<std::uint16_t> entries(count);

  if (range == kRangeUnipolar) {
    const auto slope =
        Slope(ePos - eZero, count, count * codesPerEntry, points.codePositive, codesPerEntry);
    if (!slope) return std::nullopt;
    FillLine(entries, 0, count, eZero, *slope, modulus);
    return entries;
  }
  // Bipolar: the lower half runs down from the negative point's error, the
  // upper half up from the zero point's.
  const double midCode = half * codesPerEntry;
  const auto down = Slope(eNeg - eZero + 1, half, midCode - 1, points.codeNegative, codesPerEntry);
  const auto up = Slope(ePos - eZero - 1, half, midCode, points.codePositive, codesPerEntry);
  if (!down || !up) return std::nullopt;
  FillLine(entries, 0, half, eNeg, -*down, modulus);
  FillLine(entries, half, half, eZero, *up, modulus);
  return entries;
}

std::int16_t ComputeGainOffset(const AdcMeasurements& points, int range) {
  // The mean of the errors the range measures: a higher gain is corrected by
  // this offset alone, so any part of a pure offset it leaves out stays in
  // every reading.
  const double average =
      range == kRangeUnipolar
          ? (double(points.errorPositive) + points.errorZero) / 2.0
          : (double(points.errorPositive) + points.errorNegative + points.errorZero) / 3.0;
  const double rounded = points.errorZero >= 0 ? average + 0.5 : average - 0.5;
  return static_cast<std::int16_t>(TruncatedLowBits(rounded, 65536.0));
}

}  // namespace kelm
