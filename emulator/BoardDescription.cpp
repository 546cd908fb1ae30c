#include "emulator/BoardDescription.h"

#include <cstdio>

#include "common/device/BoardInfo.h"

namespace kelm::emu {

BoardDescription BoardDescription::Typical(int model, bool variantV) {
  BoardDescription d;
  d.model = model;
  d.variantV = variantV;
  // A few tens of millivolts of offset and a few tenths of a percent of gain
  // error: far inside the offset limits, yet several codes off at every point.
  const double codesPerVolt = d.IsHighResolution() ? 3224.2 : 200.0;
  const double bipolarOffset = 0.045 * codesPerVolt;
  const double unipolarOffset = 0.03 * codesPerVolt * 2;
  for (int g = 0; g < kGainIndices; ++g) {
    d.adcOffsetCodes[0][g] = bipolarOffset + 3.0 * g;
    d.adcOffsetCodes[1][g] = unipolarOffset + 2.0 * g;
  }
  d.adcGainError = {d.IsHighResolution() ? 0.0025 : 0.0035, d.IsHighResolution() ? 0.0020 : 0.0030};
  // The amplifier's own term at gains 2 to 8 (10 to 1000): at most 4 ppm of
  // full scale. A higher gain is corrected by the gain-1 table and one offset,
  // which cannot take a gain error out; 4 ppm leaves 0.13 code at the 16-bit
  // full scale of 32242 codes, far inside the 2-code tolerance, as a board
  // whose amplifier's gain resistors track each other leaves it.
  d.adcAmplifierError = {{{0.0, 2e-6, -3e-6, 4e-6}, {0.0, -2e-6, 3e-6, -4e-6}}};
  // The DACs read a little low, so every point needs a positive correction
  // well inside the adjustment slider's reach (and none below 0 V unipolar).
  d.dacOffsetCodes = {{{-7.0, -9.0}, {-5.0, -4.0}}};
  d.dacGainError = {{{-0.0008, -0.0005}, {-0.0006, -0.0004}}};
  d.adcNoiseCodes = d.IsHighResolution() ? 3.0 : 0.6;
  d.meterNoiseVolts = 3e-6;
  d.meterResolutionVolts = 1e-5;
  return d;
}

void BoardDescription::ClearErrors() {
  adcOffsetCodes = {};
  adcGainError = {};
  adcAmplifierError = {};
  dacOffsetCodes = {};
  dacGainError = {};
  adcNoiseCodes = 0;
  meterNoiseVolts = 0;
}

std::uint8_t BoardDescription::OptionFlags() const { return variantV ? kOptionVariantV : 0; }

std::string BoardDescription::FamilyBoardName() const {
  return "Pci" + std::to_string(model) + (IsHighResolution() ? "HR" : "MF") +
         (variantV ? "-V" : "");
}

namespace {

// NaN fails every comparison, so it is outside every range.
bool Within(double value, double low, double high) { return value >= low && value <= high; }

template <typename Table>
bool AllWithin(const Table& table, double low, double high) {
  for (const auto& row : table)
    for (double value : row)
      if (!Within(value, low, high)) return false;
  return true;
}

std::string Range(const char* what, double low, double high, const char* unit) {
  char text[160];
  std::snprintf(text, sizeof text, "%s must be %g to %g%s", what, low, high, unit);
  return text;
}

}  // namespace

std::string BoardDescription::Problem() const {
  if (model < 7300 || model > 7304) return "model must be 7300 to 7304";
  if (variantV && model == 7300) return "model 7300 has no -V variant";
  if (!AllWithin(adcOffsetCodes, -kMaxOffsetCodes, kMaxOffsetCodes))
    return Range("an ADC offset", -kMaxOffsetCodes, kMaxOffsetCodes, " codes");
  for (int r = 0; r < kRanges; ++r) {
    if (adcAmplifierError[r][0] != 0) return "the ADC amplifier error at gain 1 must be 0";
    for (int g = 0; g < kGainIndices; ++g)
      if (!Within(AdcGainError(r, g), -kMaxGainError, kMaxGainError))
        return Range("an ADC gain error", -kMaxGainError, kMaxGainError, "");
  }
  if (!AllWithin(dacOffsetCodes, -kMaxOffsetCodes, kMaxOffsetCodes))
    return Range("a DAC offset", -kMaxOffsetCodes, kMaxOffsetCodes, " codes");
  if (!AllWithin(dacGainError, -kMaxGainError, kMaxGainError))
    return Range("a DAC gain error", -kMaxGainError, kMaxGainError, "");
  if (!Within(adcNoiseCodes, 0, kMaxNoiseCodes))
    return Range("the ADC noise", 0, kMaxNoiseCodes, " codes");
  if (!Within(meterNoiseVolts, 0, kMaxMeterNoiseVolts))
    return Range("the meter noise", 0, kMaxMeterNoiseVolts, " V");
  if (!Within(meterResolutionVolts, kMinMeterResolutionVolts, kMaxMeterResolutionVolts))
    return Range("the meter resolution", kMinMeterResolutionVolts, kMaxMeterResolutionVolts, " V");
  if (!Within(timeScale, 0, kMaxTimeScale)) return Range("the time scale", 0, kMaxTimeScale, "");
  return {};
}

bool IsSourceVolts(double volts) { return Within(volts, -kMaxSourceVolts, kMaxSourceVolts); }

}  // namespace kelm::emu
