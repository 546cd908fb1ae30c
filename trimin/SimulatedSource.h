#pragma once
// The samples of debug mode: blocks around one code that the operator moves
// with the input voltage dialog, with a little noise, never wrapping round
// the ends of the bipolar range.

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "trimin/Acquisition.h"

namespace kelm {

// The code the simulation produces. The input voltage dialog writes it on the
// user-interface thread while the live worker reads it.
class SimulatedCode {
 public:
  static constexpr std::int32_t kInitial = 0x7FF;
  std::int32_t Get() const { return code_.load(std::memory_order_relaxed); }
  void Set(std::int32_t code) { code_.store(code, std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> code_{kInitial};
};

class SimulatedSource {
 public:
  SimulatedSource(const SimulatedCode& code, IClock& clock) : code_(code), clock_(clock) {}

  // Fills setup.samples with sampleCount samples and sets voltsPerBit;
  // always 0. Safe to call from several threads at once.
  int SimulateBlock(AcquisitionSetup& setup);

 private:
  const SimulatedCode& code_;
  IClock& clock_;
};

}  // namespace kelm
