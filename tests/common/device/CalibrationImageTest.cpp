/*
 * Checks how ADC and DAC table entries are packed into the 32-bit words of a calibration image,
 * together with the word addresses, the byte swap and the choice of a gain offset slot. The
 * packing tests fill an image with a pattern, pack one table and compute every table word anew
 * from the layout, so words that must stay untouched are compared too. They then read the entries
 * back one by one. ADC entries live in the low halves and DAC entries in the high halves of the
 * same words, so neither packing may disturb the other half.
 */
#include "common/device/CalibrationImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelm {
namespace {

// An image whose every word differs, so a write to the wrong word shows.
CalibrationImage PatternImage() {
  CalibrationImage image{};
  // The factor 0x00010001 puts the index into both halves, so word 5 is 0xC0050005 and a change to
  // either half is noticed.
  for (int i = 0; i < kTableWordCount; ++i)
    image.tableWords[i] = 0xC0000000u | (static_cast<std::uint32_t>(i) * 0x00010001u);
  return image;
}

TEST(CalibrationImage, BoardAddressesOfTheArea) {
  // Addresses count bytes, four to a word: 0x1000 + 4 * 767 = 0x1BFC. The gain offsets follow
  // directly at 0x1C00.
  EXPECT_EQ(CalibrationWordAddress(0), 0x1000u);
  EXPECT_EQ(CalibrationWordAddress(767), 0x1BFCu);
  EXPECT_EQ(GainOffsetAddress(0), 0x1C00u);
  EXPECT_EQ(GainOffsetAddress(7), 0x1C1Cu);
}

TEST(CalibrationImage, WorkingFormSwapsOnlyTheLowHalf) {
  const struct {
    std::uint32_t image, working;
  } cases[] = {
      {0x12345678u, 0x12347856u}, {0x000000FFu, 0x0000FF00u}, {0xABCD0000u, 0xABCD0000u},
      {0xFFFFFFFBu, 0xFFFFFBFFu}, {0x0000FFFFu, 0x0000FFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkingForm(c.image), c.working) << std::hex << c.image;
    // Swapping twice restores the word, so the one function converts in both directions.
    EXPECT_EQ(WorkingForm(c.working), c.image) << std::hex << c.image;
  }
}

// The slot is 4 * range plus 0 for gain 1, 1 for gains 2 and 10, 2 for 4 and 100, 3 for 8 and
// 1000. Range 1 with gain 100 thus gives 4 + 2 = 6, and a gain outside these gives -1.
TEST(CalibrationImage, GainOffsetSlotOfRangeAndGainCode) {
  const struct {
    int range, gain, slot;
  } cases[] = {
      {0, 1, 0}, {0, 2, 1}, {0, 10, 1}, {0, 4, 2}, {0, 100, 2}, {0, 8, 3}, {0, 1000, 3},
      {1, 1, 4}, {1, 2, 5}, {1, 100, 6}, {1, 8, 7}, {1, 1000, 7},
      {0, 0, -1}, {0, 3, -1}, {1, 16, -1}, {1, -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GainOffsetSlot(c.range, c.gain), c.slot) << c.range << " " << c.gain;
}

TEST(CalibrationImage, RangeGroupsOfTheAdcTable) {
  const struct {
    bool high;
    int range;
    std::vector<int> starts;
  } cases[] = {
      {false, 0, {0}}, {false, 1, {128}}, {true, 0, {0, 256, 512}}, {true, 1, {128, 384, 640}},
  };
  for (const auto& c : cases) {
    const AdcGroups groups = AdcTableGroups(c.high, c.range);
    EXPECT_EQ(std::vector<int>(groups.Starts().begin(), groups.Starts().end()), c.starts);
  }
  // The byte counts cover both ranges: 256 words of four bytes, or three such groups.
  EXPECT_EQ(AdcTableBytes(false), 1024u);
  EXPECT_EQ(AdcTableBytes(true), 3072u);
}

// Entries whose bits all differ between neighbours, with bits above the width
// set so that masking shows.
std::vector<std::uint16_t> Entries(int count) {
  std::vector<std::uint16_t> entries(count);
  // Because 37 is odd, any 256 neighbouring entries differ in their low byte, so a swapped or
  // shifted entry cannot pass.
  for (int i = 0; i < count; ++i) entries[i] = static_cast<std::uint16_t>(0xF000 | (i * 37 + 5));
  return entries;
}

TEST(CalibrationImage, TwelveBitTableTwoEntriesPerWordHighHalfKept) {
  for (int range : {kRangeBipolar, kRangeUnipolar}) {
    CalibrationImage image = PatternImage();
    const CalibrationImage before = image;
    const auto entries = Entries(256);
    PackAdcTable(image, false, range, entries);
    const int base = 128 * range;
    for (int w = 0; w < kTableWordCount; ++w) {
      std::uint32_t expected = before.tableWords[w];
      if (w >= base && w < base + 128) {
        // Word k of the range takes entry 2k in bits 0-7 and entry 2k+1 in bits 8-15. Entries 0
        // and 1 are 0xF005 and 0xF02A, so the first low half becomes 0x2A05.
        const int k = w - base;
        expected = (expected & 0xFFFF0000u) | (entries[2 * k] & 0xFFu) |
                   ((entries[2 * k + 1] & 0xFFu) << 8);
      }
      ASSERT_EQ(image.tableWords[w], expected) << "range " << range << " word " << w;
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(AdcEntry(image, false, range, i), entries[i] & 0xFF);
  }
}

TEST(CalibrationImage, SixteenBitTableOverThreeGroups) {
  for (int range : {kRangeBipolar, kRangeUnipolar}) {
    CalibrationImage image = PatternImage();
    const CalibrationImage before = image;
    const auto entries = Entries(512);
    PackAdcTable(image, true, range, entries);
    const int base = 128 * range;
    for (int w = 0; w < kTableWordCount; ++w) {
      const int group = w / 256;
      // k is negative or at least 128 for words of the other range, which must keep their low
      // half.
      const int k = w % 256 - base;
      std::uint32_t low = before.tableWords[w] & 0xFFFFu;
      if (k >= 0 && k < 128) {
        // Groups 0 and 1 hold the low bytes: word 300 of range 0 is group 1, k = 44, and carries
        // entries 344 and 345. Group 2 holds bits 8-11 of four entries per word, so 128 words
        // serve all 512.
        if (group < 2) {
          const int e = 256 * group + 2 * k;
          low = (entries[e] & 0xFFu) | ((entries[e + 1] & 0xFFu) << 8);
        } else {
          low = 0;
          for (int n = 0; n < 4; ++n) low |= ((entries[4 * k + n] >> 8) & 0xFu) << (4 * n);
        }
      }
      ASSERT_EQ(image.tableWords[w], (before.tableWords[w] & 0xFFFF0000u) | low)
          << "range " << range << " word " << w;
    }
    for (int i = 0; i < 512; ++i) EXPECT_EQ(AdcEntry(image, true, range, i), entries[i] & 0xFFF);
  }
}

TEST(CalibrationImage, SixteenBitEntrySplitsIntoLowByteAndNibble) {
  CalibrationImage image{};
  std::vector<std::uint16_t> entries(512, 0);
  const int k = 9;
  // Entry 37 is the second of its pair in word 18, so its low byte A7 lands in bits 8-15. Its top
  // nibble 5 is the second of four in word 521, bits 4-7.
  entries[4 * k + 1] = 0x5A7;
  PackAdcTable(image, true, kRangeBipolar, entries);
  EXPECT_EQ(image.tableWords[2 * k], 0xA700u);
  EXPECT_EQ(image.tableWords[512 + k], 0x0050u);
}

TEST(CalibrationImage, DacTableHighHalvesOppositeByteOrder) {
  const struct {
    int dac, range, firstWord;
  } cases[] = {{0, 0, 0}, {0, 1, 128}, {1, 0, 256}, {1, 1, 384}};
  for (const auto& c : cases) {
    CalibrationImage image = PatternImage();
    const CalibrationImage before = image;
    std::vector<std::uint8_t> entries(256);
    for (int i = 0; i < 256; ++i) entries[i] = static_cast<std::uint8_t>(i * 53 + 7);
    // Fixed values in one pair pin the byte order without the loop's formula: the even entry is
    // the upper byte, the reverse of the ADC packing.
    entries[2 * 3] = 0x12;
    entries[2 * 3 + 1] = 0x34;
    PackDacTable(image, c.dac, c.range, entries);
    EXPECT_EQ(image.tableWords[c.firstWord + 3] >> 16, 0x1234u);
    for (int w = 0; w < kTableWordCount; ++w) {
      std::uint32_t expected = before.tableWords[w];
      // The first word is 256 * dac + 128 * range, so DAC 1 in range 1 owns words 384 to 511.
      const int k = w - c.firstWord;
      if (k >= 0 && k < 128)
        expected = (expected & 0xFFFFu) | (std::uint32_t{entries[2 * k]} << 24) |
                   (std::uint32_t{entries[2 * k + 1]} << 16);
      ASSERT_EQ(image.tableWords[w], expected) << "dac " << c.dac << " word " << w;
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(DacEntry(image, c.dac, c.range, i), entries[i]);
  }
}

}  // namespace
}  // namespace kelm
