#include "common/device/CalibrationImage.h"

#include <algorithm>

namespace kelm {

namespace {

// Puts `bits` (width taken from `mask`) at `shift` of the word, the rest kept.
void PutField(std::uint32_t& word, int shift, std::uint32_t mask, std::uint32_t bits) {
  word = (word & ~(mask << shift)) | ((bits & mask) << shift);
}

std::uint32_t GetField(std::uint32_t word, int shift, std::uint32_t mask) {
  return (word >> shift) & mask;
}

// Where an ADC entry's low byte sits: word and shift within the word.
struct Place {
  int word;
  int shift;
};

// Low byte of an entry: two entries per word, even entries in bits 0-7. On a
// 16-bit board the entries from 256 on live in the second group.
Place LowBytePlace(bool highResolution, int range, int index) {
  const AdcGroups groups = AdcTableGroups(highResolution, range);
  const int group = index / 256;
  const int within = index % 256;
  return {groups.first[group] + within / 2, 8 * (within % 2)};
}

// Top nibble of an entry of a 16-bit board: four entries per word in the third group.
Place HighNibblePlace(int range, int index) {
  return {AdcTableGroups(true, range).first[2] + index / 4, 4 * (index % 4)};
}

Place DacPlace(int dac, int range, int index) {
  return {DacTableFirstWord(dac, range) + index / 2, index % 2 == 0 ? 24 : 16};
}

}  // namespace

void PackAdcTable(CalibrationImage& image, bool highResolution, int range,
                  std::span<const std::uint16_t> entries) {
  const auto count = std::min<std::size_t>(entries.size(), AdcEntryCount(highResolution));
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    const Place low = LowBytePlace(highResolution, range, index);
    PutField(image.tableWords[low.word], low.shift, 0xFF, entries[i]);
    if (highResolution) {
      const Place high = HighNibblePlace(range, index);
      PutField(image.tableWords[high.word], high.shift, 0xF, entries[i] >> 8);
    }
  }
}

std::uint16_t AdcEntry(const CalibrationImage& image, bool highResolution, int range, int index) {
  const Place low = LowBytePlace(highResolution, range, index);
  std::uint32_t entry = GetField(image.tableWords[low.word], low.shift, 0xFF);
  if (highResolution) {
    const Place high = HighNibblePlace(range, index);
    entry |= GetField(image.tableWords[high.word], high.shift, 0xF) << 8;
  }
  return static_cast<std::uint16_t>(entry);
}

void PackDacTable(CalibrationImage& image, int dac, int range,
                  std::span<const std::uint8_t> entries) {
  const auto count = std::min<std::size_t>(entries.size(), kDacEntryCount);
  for (std::size_t i = 0; i < count; ++i) {
    const Place place = DacPlace(dac, range, static_cast<int>(i));
    PutField(image.tableWords[place.word], place.shift, 0xFF, entries[i]);
  }
}

std::uint8_t DacEntry(const CalibrationImage& image, int dac, int range, int index) {
  const Place place = DacPlace(dac, range, index);
  return static_cast<std::uint8_t>(GetField(image.tableWords[place.word], place.shift, 0xFF));
}

}  // namespace kelm
