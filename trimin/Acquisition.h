#pragma once
// How Trimin obtains one block of samples of input channel 0: the parameter
// record, the library device it is taken from, the conversion of codes to
// volts and the rounded mean of a block. Every function here may run on the
// user-interface thread or on the live worker, each with its own copy of the
// setup; the device handle is the only state they share.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/device/AcquisitionLibrary.h"
#include "common/toolkit/Toolkit.h"
#include "platform/Clock.h"

namespace kelm {

// Every voltage Trimin evaluates is the mean of a block of this many samples.
inline constexpr std::uint32_t kBlockSamples = 1000;

// Models 7300..7302 convert with 12 bits, 7303 and 7304 with 16.
inline bool IsTwelveBitModel(std::int32_t model) { return model >= 7300 && model <= 7302; }
inline bool IsSixteenBitModel(std::int32_t model) { return model == 7303 || model == 7304; }

struct AcquisitionSetup {
  std::int32_t boardIndex = -1;
  std::int32_t boardModel = 0;         // 7300..7304
  std::int16_t* samples = nullptr;     // the caller's buffer
  std::uint32_t sampleCount = 0;
  std::int32_t channelIndex = 0;       // index into channels
  std::array<std::int32_t, 8> channels{};
  std::int32_t gain = 1;               // 1, 2, 4, 8, 10, 100 or 1000
  char cjLetter = 0;                   // 0: no cold-junction list
  double clockRate = 1000.0;           // samples per second
  std::int32_t useDma = 1;
  std::int32_t panel1 = 0, panel2 = 0; // expansion panel types
  std::int32_t inputConfig = 1;        // 1 single-ended, 2 differential, 3 pseudo-differential
  std::int32_t unipolar = 0;           // 0 bipolar, 1 unipolar
  float voltsPerBit = 0.0f;            // recomputed for every block
};

// Volts per code of the setup's model, range and gain; 0 for a model outside
// the family.
float VoltsPerBit(const AcquisitionSetup& setup);

// The rounded mean of a block, as a signed 16-bit code (callers read it as
// unsigned in the unipolar range). On 12-bit boards in the unipolar range the
// samples are cut to their 12 code bits first, in the block itself.
std::int32_t AverageBlock(std::span<std::int16_t, kBlockSamples> block, std::int32_t unipolar,
                          std::int32_t boardModel);

// The sample standard deviation of a block's codes, in codes, once
// AverageBlock has taken its mean (it cuts 12-bit unipolar samples to their
// code bits); unipolar 16-bit codes are read unsigned, as the mean reads them.
double BlockStandardDeviation(std::span<const std::int16_t, kBlockSamples> block, std::int32_t unipolar,
                              std::int32_t boardModel);

// "VEMKO Error %d from %s" in an OK box; any thread may show it.
void ShowLibraryError(IToolkit& toolkit, WindowId owner, std::int32_t number,
                      const std::string& name);

// The library's ADC device of the selected board. The owner of the error
// boxes is passed with each call because the dialog's window only exists
// after this object has been made.
class AcquisitionDevice {
 public:
  static constexpr IClock::Duration kBufferTimeout = std::chrono::seconds(10);
  // After the block's own time, the first and the longest pause between two
  // looks for its buffer.
  static constexpr IClock::Duration kFirstPoll = std::chrono::milliseconds(1);
  static constexpr IClock::Duration kLongestPoll = std::chrono::milliseconds(50);

  AcquisitionDevice(IAcquisitionLibrary& library, IToolkit& toolkit, IClock& clock);
  // A device still allocated is stopped and released.
  ~AcquisitionDevice();
  AcquisitionDevice(const AcquisitionDevice&) = delete;
  AcquisitionDevice& operator=(const AcquisitionDevice&) = delete;

  // 1 success, 0 failure (shown).
  int LoadEnvironment(const std::string& conFile, WindowId owner);
  // Always 1.
  int ReleaseEnvironment();
  // 1 success, 0 failure (shown).
  int AllocateDevice(std::int32_t boardIndex, WindowId owner);
  // Always 1.
  int StopAndReleaseDevice();

  // 0, or -1 after a failure that was shown.
  int ConfigureAcquisition(const AcquisitionSetup& setup, WindowId owner);
  // Sets voltsPerBit, configures, starts and copies one block into
  // setup.samples. 0, or -1 (shown, except when no device is allocated).
  // The device is left running; the next block starts it again.
  int AcquireBlock(AcquisitionSetup& setup, WindowId owner);

  // -1 when no device is allocated.
  std::int32_t Handle() const { return handle_.load(); }

 private:
  // Shows a negative result under the function's name; true when it failed.
  bool Failed(std::int32_t result, const char* name, WindowId owner);
  const QX_Buffer* WaitForBuffer(std::int32_t handle, const AcquisitionSetup& setup);
  // How long the setup's samples take to convert at its clock rate, at most
  // the time-out.
  static IClock::Duration BlockTime(const AcquisitionSetup& setup);

  IAcquisitionLibrary& library_;
  IToolkit& toolkit_;
  IClock& clock_;
  std::atomic<std::int32_t> handle_{-1};
};

}  // namespace kelm
