#pragma once
// The analog side of an emulated board: how the voltage at input channel 0
// becomes a code, how the board's working correction in on-board RAM changes
// that code, how a DAC code becomes an output voltage, and how the bench
// meter reads it.

#include <cstdint>
#include <random>

#include "common/device/CalibrationImage.h"
#include "emulator/BoardDescription.h"
#include "emulator/BoardStore.h"

namespace kelm::emu {

// The codes of an ADC range as the board delivers them: signed in the
// bipolar range, from 0 in the unipolar range.
struct AdcRange {
  int minCode;
  int maxCode;
  int offsetBinaryBias;  // added to a code to count from the range's bottom
  int codesPerEntry;     // codes corrected by one entry of the gain-1 table
  double voltsPerCodeGain1;
};
AdcRange AdcRangeOf(bool highResolution, int range);

// Whether the model offers this gain code (7300: 1 only).
bool ModelHasGain(int model, int gainCode);

class AdcModel {
 public:
  // `gainCode` must be one the model offers; `ram` is the board's on-board
  // RAM, whose working correction applies to the conversions.
  AdcModel(const BoardDescription& board, int range, int gainCode, const CalibrationWords& ram);
  // The conversion before any correction, `noise` in codes.
  int RawCode(double volts, double noise) const;
  // The board's working correction for a raw code.
  int Correction(int rawCode) const;
  // A delivered sample: the corrected code within the range.
  std::int16_t Sample(double volts, double noise) const;

 private:
  BoardDescription board_;
  int range_;
  int gainCode_;
  int gainIndex_;
  AdcRange codes_;
  CalibrationImage table_;  // RAM's table words turned back from working form
  int gainOffset_;
};

// DAC codes run -32768..32767 (bipolar) or 0..65535 (unipolar).
bool IsDacCode(int range, double code);
double DacVoltsPerCode(int range);

class DacModel {
 public:
  DacModel(const BoardDescription& board, int dac, int range)
      : board_(board), dac_(dac), range_(range) {}
  // The code the converter receives: the code written plus the DAC table
  // entry of the range ("-V" boards only), within the range's codes.
  std::int32_t RegisterCode(const CalibrationWords& ram, std::int32_t code) const;
  double OutputVolts(std::int32_t registerCode) const;

 private:
  BoardDescription board_;
  int dac_;
  int range_;
};

// A good bench meter: a little noise, readings rounded to its resolution.
class BenchMeter {
 public:
  BenchMeter(const BoardDescription& board, std::uint64_t stream);
  double Read(double volts);

 private:
  double noiseVolts_;
  double resolutionVolts_;
  std::mt19937_64 random_;
  std::normal_distribution<double> noise_{0.0, 1.0};
};

}  // namespace kelm::emu
