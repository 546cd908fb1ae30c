#include "trimout/DacTestSequence.h"

#include <array>

#include "common/toolkit/Format.h"

namespace kelm {
namespace {

// From 127 up the entries are the bipolar full scale 32721 halved again and
// again, rounded toward zero; the negative half is -32722 halved the same way.
constexpr std::array<std::int32_t, 33> kBipolarCodes = {
    0,      1,      2,     4,     8,     16,    32,    64,   127,  255,  511,
    1022,   2045,   4090,  8180,  16360, 32721, -32722, -16361, -8180, -4090, -2045,
    -1022,  -511,   -255,  -127,  -64,   -32,   -16,   -8,   -4,   -2,   -1};

constexpr std::array<std::int32_t, 18> kUnipolarCodes = {
    0, 1, 2, 4, 8, 16, 32, 64, 127, 255, 511, 1022, 2045, 4090, 8180, 16360, 32722, 65444};

constexpr float kPerCode = 1.0f / 65444;

}  // namespace

std::span<const std::int32_t> TestSequence(int unipolar) {
  if (unipolar == 1) return kUnipolarCodes;
  return kBipolarCodes;
}

std::string TestVoltageText(std::int32_t code, int unipolar) {
  const double span = unipolar == 1 ? 10.0 : 20.0;
  return Format("%4.6f", double(code) * span * double(kPerCode));
}

}  // namespace kelm
