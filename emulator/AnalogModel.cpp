#include "emulator/AnalogModel.h"

#include <algorithm>
#include <cmath>

namespace kelm::emu {
namespace {

constexpr std::size_t kGainOffsetWord = 768;

// Sign of an entry of `bits` bits.
int SignExtend(std::uint32_t value, int bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return static_cast<int>(value ^ sign) - static_cast<int>(sign);
}

// The board keeps its RAM's ADC halves in working form; the table layout is
// that of the stored image, so turn the words back before looking entries up.
CalibrationImage ImageOfRam(const CalibrationWords& ram) {
  CalibrationImage image{};
  for (int i = 0; i < kTableWordCount; ++i) image.tableWords[i] = WorkingForm(ram[i]);
  return image;
}

// A conversion within the range's codes, whatever the value: infinities go to
// the range's ends and NaN to its bottom, so no code can index outside a table.
int ToCode(double code, const AdcRange& range) {
  if (!(code >= range.minCode)) return range.minCode;
  if (!(code <= range.maxCode)) return range.maxCode;
  return static_cast<int>(code);
}

}  // namespace

AdcRange AdcRangeOf(bool highResolution, int range) {
  if (highResolution)
    return range == 0 ? AdcRange{-32768, 32767, 32768, 128, 10.0 / 32242}
                      : AdcRange{0, 65535, 0, 128, 10.0 / 64484};
  return range == 0 ? AdcRange{-2048, 2047, 2048, 16, 0.005}
                    : AdcRange{0, 4095, 0, 16, 0.0025};
}

bool ModelHasGain(int model, int gainCode) {
  switch (model) {
    case 7300: return gainCode == 1;
    case 7301: case 7303: return gainCode == 1 || gainCode == 2 || gainCode == 4 || gainCode == 8;
    case 7302: case 7304:
      return gainCode == 1 || gainCode == 10 || gainCode == 100 || gainCode == 1000;
    default: return false;
  }
}

AdcModel::AdcModel(const BoardDescription& board, int range, int gainCode,
                   const CalibrationWords& ram)
    : board_(board),
      range_(range),
      gainCode_(gainCode),
      gainIndex_(GainIndex(gainCode)),
      codes_(AdcRangeOf(board.IsHighResolution(), range)),
      table_(ImageOfRam(ram)),
      gainOffset_(board.CarriesGainOffsets()
                      ? static_cast<std::int16_t>(
                            ram[kGainOffsetWord + GainOffsetSlot(range, gainCode)] & 0xFFFF)
                      : 0) {}

int AdcModel::RawCode(double volts, double noise) const {
  const double ideal = volts * gainCode_ / codes_.voltsPerCodeGain1;
  const double code = ideal * (1 + board_.AdcGainError(range_, gainIndex_)) +
                      board_.adcOffsetCodes[range_][gainIndex_] + noise;
  return ToCode(std::round(code), codes_);
}

int AdcModel::Correction(int rawCode) const {
  const bool highResolution = board_.IsHighResolution();
  const int code = std::clamp(rawCode, codes_.minCode, codes_.maxCode);
  const int index = (code + codes_.offsetBinaryBias) / codes_.codesPerEntry;
  return SignExtend(AdcEntry(table_, highResolution, range_, index), highResolution ? 12 : 8) +
         gainOffset_;
}

std::int16_t AdcModel::Sample(double volts, double noise) const {
  const int raw = RawCode(volts, noise);
  const int corrected = std::clamp(raw + Correction(raw), codes_.minCode, codes_.maxCode);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(corrected));
}

bool IsDacCode(int range, double code) {
  if (code != std::floor(code)) return false;
  return range == 0 ? code >= -32768 && code <= 32767 : code >= 0 && code <= 65535;
}

double DacVoltsPerCode(int range) { return (range == 0 ? 20.0 : 10.0) / 65444; }

std::int32_t DacModel::RegisterCode(const CalibrationWords& ram, std::int32_t code) const {
  if (!board_.variantV) return code;
  // The table is indexed by the code's top byte, as a two's-complement word.
  const int index = static_cast<int>(static_cast<std::uint16_t>(code) >> 8);
  CalibrationImage image{};
  std::copy_n(ram.begin(), kTableWordCount, image.tableWords);
  const int entry = SignExtend(DacEntry(image, dac_, range_, index), 8);
  return range_ == 0 ? std::clamp(code + entry, -32768, 32767)
                     : std::clamp(code + entry, 0, 65535);
}

double DacModel::OutputVolts(std::int32_t registerCode) const {
  return DacVoltsPerCode(range_) * (registerCode * (1 + board_.dacGainError[dac_][range_]) +
                                    board_.dacOffsetCodes[dac_][range_]);
}

BenchMeter::BenchMeter(const BoardDescription& board, std::uint64_t stream)
    : noiseVolts_(board.meterNoiseVolts),
      resolutionVolts_(board.meterResolutionVolts),
      random_(board.seed ^ (stream * 0x9E3779B97F4A7C15ull)) {}

double BenchMeter::Read(double volts) {
  const double noisy = noiseVolts_ > 0 ? volts + noiseVolts_ * noise_(random_) : volts;
  // Adding +0 turns a reading of -0 into 0, as a meter shows it.
  return std::round(noisy / resolutionVolts_) * resolutionVolts_ + 0.0;
}

}  // namespace kelm::emu
