#include "trimin/SimulatedSource.h"

#include <chrono>
#include <random>

namespace kelm {
namespace {

// Draws as the C library's rand() gives them, from a generator of the
// caller's own so that simultaneous blocks share nothing.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  int operator()() { return values_(engine_); }

 private:
  std::mt19937_64 engine_;
  std::uniform_int_distribution<int> values_{0, 32767};
};

// The code, moved by 1..9 codes in a random direction in the rare case that
// one of nine draws is a multiple of 500.
std::int32_t NoisyCode(std::int32_t code, Draws& draw) {
  const int direction = draw() % 2 == 1 ? 1 : -1;
  for (int step = 1; step <= 9; ++step) {
    if (draw() % 500 == 0) return code + step * direction;
  }
  return code;
}

// Noise that carries a code across the bipolar range's end would wrap to the
// other end; it is held at the end the code lies next to instead. In the
// unipolar range bit 11 is a code bit, not a sign, so nothing wraps there.
std::int16_t TwelveBitSample(std::int32_t code, std::int32_t noisy, bool unipolar) {
  std::int32_t v = noisy & 0x0FFF;
  if (unipolar) return static_cast<std::int16_t>(v);
  if (v & 0x0800) v -= 0x1000;
  const std::int32_t topBits = (code >> 8) & 0xF;
  if (topBits == 8 && v > 0) return -2048;
  if (topBits == 7 && v < 0) return 2047;
  return static_cast<std::int16_t>(v);
}

std::int16_t SixteenBitSample(std::int32_t code, std::int32_t noisy) {
  const auto v = static_cast<std::int16_t>(noisy);
  const std::int32_t topBits = (code >> 12) & 0xF;
  if (topBits == 8 && v > 0) return -32768;
  if (topBits == 7 && v < 0) return 32767;
  return v;
}

}  // namespace

int SimulatedSource::SimulateBlock(AcquisitionSetup& setup) {
  static constexpr auto kPause = std::chrono::milliseconds(1);
  Draws draw(static_cast<std::uint64_t>(clock_.Now().count()));
  const bool twelveBit = IsTwelveBitModel(setup.boardModel);
  const bool sixteenBit = IsSixteenBitModel(setup.boardModel);
  for (std::uint32_t i = 0; i < setup.sampleCount; ++i) {
    const std::int32_t code = code_.Get();
    const std::int32_t noisy = NoisyCode(code, draw);
    setup.samples[i] = twelveBit    ? TwelveBitSample(code, noisy, setup.unipolar != 0)
                       : sixteenBit ? SixteenBitSample(code, noisy)
                                    : static_cast<std::int16_t>(noisy);
    // Paced like a slow board, so a live display does not race.
    if (i % 8 == 0) clock_.SleepFor(kPause);
  }
  setup.voltsPerBit = VoltsPerBit(setup);
  return 0;
}

}  // namespace kelm
