#pragma once
// The program's copy of the board's 776-word calibration area and the
// encodings both wizards use on it. Each table word carries two independent
// halves: the ADC tables in bits 0-15 (owned by Trimin) and the DAC tables in
// bits 16-31 (owned by Trimout). Whoever fills one half keeps the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelm {

inline constexpr int kTableWordCount = 768;
inline constexpr int kGainOffsetCount = 8;

struct CalibrationImage {
  std::uint32_t tableWords[kTableWordCount];  // board addresses 0x1000 + 4 i
  std::int32_t gainOffsets[kGainOffsetCount];  // board addresses 0x1C00 + 4 j
};
static_assert(sizeof(CalibrationImage) == 3104);
static_assert(offsetof(CalibrationImage, gainOffsets) == 3072);

inline constexpr int kRangeBipolar = 0;
inline constexpr int kRangeUnipolar = 1;

// Board byte address of word i of the area: table words 0..767, then the gain
// offsets as words 768..775.
constexpr std::uint32_t CalibrationWordAddress(int word) {
  return 0x1000u + 4u * static_cast<std::uint32_t>(word);
}
constexpr std::uint32_t GainOffsetAddress(int slot) {
  return CalibrationWordAddress(kTableWordCount + slot);
}

// The form in which on-board RAM takes a table word: the two bytes of the low
// (ADC) half exchanged, the high half as it is.
constexpr std::uint32_t WorkingForm(std::uint32_t word) {
  return (word & 0xFFFF0000u) | ((word & 0x00FFu) << 8) | ((word & 0xFF00u) >> 8);
}

// Gain index 0..3 of a gain code (1; 2 or 10; 4 or 100; 8 or 1000), -1 for
// any other code.
constexpr int GainIndex(int gainCode) {
  switch (gainCode) {
    case 1: return 0;
    case 2: case 10: return 1;
    case 4: case 100: return 2;
    case 8: case 1000: return 3;
    default: return -1;
  }
}

// Slot of gainOffsets for a range and gain code, -1 when the gain code has none.
constexpr int GainOffsetSlot(int range, int gainCode) {
  const int index = GainIndex(gainCode);
  return index < 0 ? -1 : 4 * range + index;
}

// --- ADC tables -----------------------------------------------------------
// 12-bit boards: 256 entries of 8 bits per range in one group of 128 words
// (bipolar words 0-127, unipolar 128-255), two entries per word. 16-bit
// boards: 512 entries of 12 bits per range over three groups of 128 words:
// the low bytes of entries 0-255, the low bytes of entries 256-511, and the
// top four bits of all 512 entries, four to a word.

inline constexpr int kAdcGroupWords = 128;

constexpr int AdcEntryCount(bool highResolution) { return highResolution ? 512 : 256; }
constexpr std::uint32_t AdcEntryMask(bool highResolution) { return highResolution ? 0xFFF : 0xFF; }
// The ADC table block: words 0..767 on a 16-bit board, 0..255 otherwise.
constexpr int AdcTableWordCount(bool highResolution) { return highResolution ? 768 : 256; }
constexpr std::uint32_t AdcTableBytes(bool highResolution) {
  return 4u * static_cast<std::uint32_t>(AdcTableWordCount(highResolution));
}
// The output calibration carries the ADC block through by model instead:
// only models 7301 and 7302 move the 1024-byte block, every other model the
// 3072-byte one. So the programs differ for model 7300, a 12-bit board.
constexpr int AdcTableWordCountOfModel(int model) {
  return model == 7301 || model == 7302 ? 256 : 768;
}

// First word of each group of a range's ADC table, ascending.
struct AdcGroups {
  std::array<int, 3> first{};
  int count = 0;
  std::span<const int> Starts() const { return {first.data(), static_cast<std::size_t>(count)}; }
};
constexpr AdcGroups AdcTableGroups(bool highResolution, int range) {
  const int base = range * kAdcGroupWords;
  if (!highResolution) return {{base, 0, 0}, 1};
  return {{base, 2 * kAdcGroupWords + base, 4 * kAdcGroupWords + base}, 3};
}

// Writes the range's entries (AdcEntryCount of them; bits above the entry
// width are ignored) into the low halves of its words.
void PackAdcTable(CalibrationImage& image, bool highResolution, int range,
                  std::span<const std::uint16_t> entries);
// Entry `index` of the range as stored: the low 8 or 12 bits, unsigned.
std::uint16_t AdcEntry(const CalibrationImage& image, bool highResolution, int range, int index);

// --- DAC tables -----------------------------------------------------------
// 256 entries of 8 bits per DAC and range: DAC 0 words 0-255, DAC 1 words
// 256-511, the bipolar table in the first 128 words of a DAC, unipolar in the
// next. Word k holds entry 2k in bits 24-31 and entry 2k+1 in bits 16-23.

inline constexpr int kDacEntryCount = 256;
// A DAC's block: its 256 words, the bipolar and the unipolar table.
inline constexpr int kDacBlockWords = 256;
inline constexpr std::uint32_t kDacBlockBytes = 4 * kDacBlockWords;

constexpr int DacTableFirstWord(int dac, int range) { return 256 * dac + kAdcGroupWords * range; }

void PackDacTable(CalibrationImage& image, int dac, int range,
                  std::span<const std::uint8_t> entries);
std::uint8_t DacEntry(const CalibrationImage& image, int dac, int range, int index);

}  // namespace kelm
