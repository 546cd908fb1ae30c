#include "emulator/BoardDescription.h"

#include <cmath>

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
    d.adcGainError[0][g] = (d.IsHighResolution() ? 0.0025 : 0.0035) + 0.0005 * g;
    d.adcGainError[1][g] = (d.IsHighResolution() ? 0.0020 : 0.0030) + 0.0005 * g;
  }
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

std::string BoardDescription::Problem() const {
  if (model < 7300 || model > 7304) return "model must be 7300 to 7304";
  bool finite = std::isfinite(adcNoiseCodes) && std::isfinite(meterNoiseVolts) &&
                std::isfinite(meterResolutionVolts) && std::isfinite(timeScale);
  for (int r = 0; r < kRanges; ++r) {
    for (int g = 0; g < kGainIndices; ++g)
      finite = finite && std::isfinite(adcOffsetCodes[r][g]) && std::isfinite(adcGainError[r][g]);
    for (int dac = 0; dac < kDacs; ++dac)
      finite = finite && std::isfinite(dacOffsetCodes[dac][r]) && std::isfinite(dacGainError[dac][r]);
  }
  if (!finite) return "every error, noise and scale must be a finite number";
  if (variantV && model == 7300) return "model 7300 has no -V variant";
  if (adcNoiseCodes < 0 || meterNoiseVolts < 0) return "noise must not be negative";
  if (!(meterResolutionVolts > 0)) return "meter resolution must be above 0";
  if (!(timeScale >= 0)) return "time scale must not be negative";
  return {};
}

}  // namespace kelm::emu
