#pragma once
// What an emulated board is: its identity as the driver reports it, and the
// analog errors and noise that make an uncalibrated board read wrong.

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace kelm::emu {

inline constexpr int kRanges = 2;       // 0 bipolar, 1 unipolar
inline constexpr int kGainIndices = 4;  // gain codes 1, 2|10, 4|100, 8|1000
inline constexpr int kDacs = 2;
inline constexpr int kMaxBoard = 255;

// What the emulation accepts; anything beyond is a mistake, not a board.
inline constexpr double kMaxOffsetCodes = 65536;   // ADC and DAC offset errors, either sign
inline constexpr double kMaxGainError = 0.5;       // either sign
inline constexpr double kMaxNoiseCodes = 65536;
inline constexpr double kMaxMeterNoiseVolts = 10;
inline constexpr double kMinMeterResolutionVolts = 1e-9;
inline constexpr double kMaxMeterResolutionVolts = 1;
inline constexpr double kMaxTimeScale = 1000;      // a block of one second then takes 17 min
inline constexpr double kMaxSourceVolts = 100;     // either sign; the inputs read +-10 V

struct BoardDescription {
  std::int32_t model = 7301;
  bool variantV = false;
  std::uint8_t boardLevel = 17;  // above 16: the board applies the gain offsets
  // The library's buffer call answers at once instead of waiting briefly for
  // a buffer, as another vendor's library may: callers must pace themselves.
  bool returnsAtOnce = false;
  // ADC offset errors [range][gain index] in codes of the range.
  std::array<std::array<double, kGainIndices>, kRanges> adcOffsetCodes{};
  // ADC gain errors as fractions (0.003 reads 0.3 % high). The converter's
  // reference sets it for the whole range, common to every gain [range]; the
  // programmable amplifier adds a term of its own at each higher gain
  // [range][gain index], relative to gain 1, so index 0 is always 0.
  std::array<double, kRanges> adcGainError{};
  std::array<std::array<double, kGainIndices>, kRanges> adcAmplifierError{};
  // DAC output errors [dac][range], offset in DAC codes.
  std::array<std::array<double, kRanges>, kDacs> dacOffsetCodes{};
  std::array<std::array<double, kRanges>, kDacs> dacGainError{};
  double adcNoiseCodes = 0;         // standard deviation; 0: a steady input reads one code
  double meterNoiseVolts = 0;       // standard deviation of the bench meter
  double meterResolutionVolts = 1e-5;
  std::uint32_t seed = 1;
  double timeScale = 1;             // 1 real time, 0 at once

  // Realistic errors of a board of this model, within every offset limit.
  static BoardDescription Typical(int model, bool variantV);

  // No conversion or output errors and no noise: a board that reads exactly.
  void ClearErrors();

  std::uint8_t OptionFlags() const;
  // The name a configuration file gives the board: "Pci7303HR-V" and the like.
  std::string FamilyBoardName() const;
  // The gain error a conversion at this range and gain sees.
  double AdcGainError(int range, int gainIndex) const {
    return adcGainError[range] + adcAmplifierError[range][gainIndex];
  }
  bool IsHighResolution() const { return model == 7303 || model == 7304; }
  // Whether the board applies the eight gain offsets.
  bool CarriesGainOffsets() const { return boardLevel > 16 && model != 7300; }
  // Empty when the description can be a board, else why not (naming the
  // value and its range).
  std::string Problem() const;
};
static_assert(std::is_trivially_copyable_v<BoardDescription>);

// Whether `volts` can be applied to the bench's input.
bool IsSourceVolts(double volts);

}  // namespace kelm::emu
