/*
 * Checks which stored bytes are accepted as a board's state and what the accepted record turns
 * into. Each parsing test starts from the record NewBoardState makes, copies it to raw bytes,
 * changes the content or the length, and hands the result to ParseBoardState, which yields a
 * record or fills in a problem text. Accepted records go on through FromStored, and in one test
 * back through ToStored, to compare descriptions. No file is touched: the byte vector stands for
 * the file's contents. One further test asks a BoardDescription for its problem directly.
 */
#include "emulator/BoardState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace kelm::emu {
namespace {

using testing::HasSubstr;

std::vector<char> BytesOf(const BoardShared& record) {
  std::vector<char> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// The type of the value decides how many bytes are overwritten, so callers must pass exactly the
// field's type: std::uint8_t{2} changes one flag byte, while a plain 2 would run over the three
// bytes after it. Nothing checks that offset plus size stays inside the vector. The copy by memcpy
// works at an offset of any alignment.
template <typename T>
void Put(std::vector<char>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Base for the description's fields: an offset within StoredDescription is added to it to give the
// place in the whole record.
constexpr std::size_t kDescription = offsetof(BoardShared, description);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BoardStateFile, ASoundRecordLoadsAsItWasStored) {
  BoardDescription d = BoardDescription::Typical(7303, true);
  d.returnsAtOnce = true;
  d.boardLevel = 16;
  const std::vector<char> bytes = BytesOf(NewBoardState(d));
  std::string problem;
  const auto record = ParseBoardState(bytes.data(), bytes.size(), problem);
  ASSERT_TRUE(record.has_value()) << problem;
  const BoardDescription loaded = FromStored(record->description);
  EXPECT_TRUE(loaded.variantV);
  EXPECT_TRUE(loaded.returnsAtOnce);
  EXPECT_EQ(loaded.boardLevel, 16);
  EXPECT_EQ(loaded.adcGainError, d.adcGainError);
  for (int r = 0; r < kRanges; ++r)
    for (int g = 0; g < kGainIndices; ++g) {
      EXPECT_EQ(loaded.AdcGainError(r, g), d.AdcGainError(r, g)) << r << " " << g;
      // The stored form holds a gain's whole error, reference plus amplifier, so the amplifier's
      // term comes back by subtraction and may differ in its last bits.
      EXPECT_NEAR(loaded.adcAmplifierError[r][g], d.adcAmplifierError[r][g], 1e-15);
    }
  EXPECT_EQ(loaded.dacOffsetCodes, d.dacOffsetCodes);
  EXPECT_EQ(loaded.timeScale, d.timeScale);
  EXPECT_EQ(record->ram[775], 0xFFFFFFFFu);
}

// A state file written when every gain had an independent gain error of its
// own loads as the same board: each gain's conversion sees the error stored
// for it (to the last bits of a double), gain 1's as the range's reference
// error, and the file written back holds the same numbers.
TEST(BoardStateFile, AFileWithAGainErrorPerGainLoadsAsTheSameBoard) {
  BoardShared record = NewBoardState(BoardDescription::Typical(7303, true));
  const double stored[kRanges][kGainIndices] = {{0.0025, 0.003, 0.0035, 0.004},
                                                {0.002, -0.0025, 0.0, 0.4}};
  // Copies the whole table at once, so the stored array must have the same shape and element type
  // as this one. Range 1 then loads with reference 0.002, and its second gain, stored as -0.0025,
  // gets an amplifier term of -0.0045.
  std::memcpy(record.description.adcGainError, stored, sizeof stored);
  const std::vector<char> bytes = BytesOf(record);
  std::string problem;
  const auto parsed = ParseBoardState(bytes.data(), bytes.size(), problem);
  ASSERT_TRUE(parsed.has_value()) << problem;
  const BoardDescription loaded = FromStored(parsed->description);
  EXPECT_EQ(loaded.adcGainError[0], 0.0025);
  EXPECT_EQ(loaded.adcGainError[1], 0.002);
  for (int r = 0; r < kRanges; ++r) {
    EXPECT_EQ(loaded.adcAmplifierError[r][0], 0.0);
    for (int g = 0; g < kGainIndices; ++g) {
      EXPECT_DOUBLE_EQ(loaded.AdcGainError(r, g), stored[r][g]) << r << " " << g;
      EXPECT_DOUBLE_EQ(ToStored(loaded).adcGainError[r][g], stored[r][g]) << r << " " << g;
    }
  }
}

TEST(BoardDescription, TheAmplifierAddsNoTermAtGainOne) {
  BoardDescription d = BoardDescription::Typical(7301, false);
  EXPECT_EQ(d.Problem(), "");
  d.adcAmplifierError[1][0] = 1e-6;
  EXPECT_THAT(d.Problem(), HasSubstr("amplifier error at gain 1 must be 0"));
  // Starts from a fresh description, since the amplifier error set above would still be a problem
  // of its own.
  d = BoardDescription::Typical(7301, false);
  d.adcGainError[0] = 0.4;
  d.adcAmplifierError[0][3] = 0.2;  // 0.6 in all at gain 8
  EXPECT_THAT(d.Problem(), HasSubstr("ADC gain error must be -0.5 to 0.5"));
}

// Every field that a peer may spoil, as bytes in the file: the record is
// refused, saying which field is wrong.
TEST(BoardStateFile, EveryFlagModeAndNumberIsCheckedAsStored) {
  struct Case {
    const char* says;
    std::function<void(std::vector<char>&)> spoil;
  };
  // The lambda must capture by copy: offset and value are parameters of this call and are gone by
  // the time the case is run.
  const auto at = [](std::size_t offset, auto value) {
    return [=](std::vector<char>& b) { Put(b, offset, value); };
  };
  // Faults go into slots past the first, and the DAC cases into DAC 1, so a check that looked only
  // at the first element would fail here.
  const std::size_t requestFault = offsetof(BoardShared, requestFaults) + 3 * sizeof(RequestFault);
  const std::size_t libraryFault = offsetof(BoardShared, libraryFaults) + 5 * sizeof(LibraryFault);
  const std::size_t dac1 = offsetof(BoardShared, dac) + sizeof(DacOutput);
  const Case cases[] = {
      {"not a board state", at(0, std::uint32_t{0})},
      {"version 1", at(offsetof(BoardShared, version), std::uint32_t{1})},
      {"retired must be 0 or 1, not 2", at(offsetof(BoardShared, retired), std::uint32_t{2})},
      {"variantV must be 0 or 1, not 2",
       at(kDescription + offsetof(StoredDescription, variantV), std::uint8_t{2})},
      {"returnsAtOnce must be 0 or 1, not 255",
       at(kDescription + offsetof(StoredDescription, returnsAtOnce), std::uint8_t{255})},
      {"model must be 7300 to 7304",
       at(kDescription + offsetof(StoredDescription, model), std::int32_t{7399})},
      {"ADC gain error", at(kDescription + offsetof(StoredDescription, adcGainError), kNaN)},
      {"ADC gain error", at(kDescription + offsetof(StoredDescription, adcGainError) + 8, -1.0)},
      {"ADC noise", at(kDescription + offsetof(StoredDescription, adcNoiseCodes), 1e308)},
      {"time scale", at(kDescription + offsetof(StoredDescription, timeScale), 1e300)},
      {"time scale", at(kDescription + offsetof(StoredDescription, timeScale), -1.0)},
      {"meter resolution",
       at(kDescription + offsetof(StoredDescription, meterResolutionVolts), 0.0)},
      {"neverDeliver must be 0 or 1", at(offsetof(BoardShared, neverDeliver), std::uint32_t{3})},
      {"shortBufferCount", at(offsetof(BoardShared, shortBufferCount), std::uint32_t{1001})},
      {"source voltage", at(offsetof(BoardShared, sourceVoltsBits), kNaN)},
      {"source voltage", at(offsetof(BoardShared, sourceVoltsBits), 1e308)},
      {"driven must be 0 or 1", at(dac1 + offsetof(DacOutput, driven), std::int32_t{2})},
      {"range must be 0 or 1",
       [&](std::vector<char>& b) {
         Put(b, dac1, DacOutput{0, 5, 1, 0});
       }},
      {"outside its range",
       [&](std::vector<char>& b) {
         Put(b, dac1, DacOutput{70000, 1, 1, 0});
       }},
      {"request fault's mode must be 0 to 2, not 3",
       at(requestFault + offsetof(RequestFault, mode), std::uint32_t{3})},
      {"library fault's mode must be 0 to 2, not 9",
       at(libraryFault + offsetof(LibraryFault, mode), std::uint32_t{9})},
      {"function name",
       [&](std::vector<char>& b) {
         // Error and mode get acceptable values, which leaves the unterminated name as the one
         // thing to refuse.
         LibraryFault fault{};
         std::memset(fault.function, 'Q', sizeof fault.function);  // no NUL
         fault.error = -1;
         fault.mode = FaultMode::Always;
         Put(b, libraryFault, fault);
       }},
  };
  const std::vector<char> sound = BytesOf(NewBoardState(BoardDescription::Typical(7301, false)));
  for (const Case& c : cases) {
    // Each case spoils its own copy; otherwise an earlier case's fault would remain and could be
    // the one reported.
    std::vector<char> bytes = sound;
    c.spoil(bytes);
    std::string problem;
    EXPECT_FALSE(ParseBoardState(bytes.data(), bytes.size(), problem).has_value()) << c.says;
    EXPECT_THAT(problem, HasSubstr(c.says));
  }
}

TEST(BoardStateFile, AFileOfAnyOtherSizeIsNoBoard) {
  const std::vector<char> sound = BytesOf(NewBoardState(BoardDescription::Typical(7301, false)));
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, sound.size() - 1, sound.size() + 1}) {
    // The min keeps the end iterator inside the sound record when size is one byte more; resize
    // then adds a zero byte. Every input thus begins as a sound record does, and only its length
    // is wrong.
    std::vector<char> bytes(sound.begin(), sound.begin() + std::min(size, sound.size()));
    bytes.resize(size);
    std::string problem;
    EXPECT_FALSE(ParseBoardState(bytes.data(), bytes.size(), problem).has_value()) << size;
    EXPECT_THAT(problem, HasSubstr("is " + std::to_string(size) + " bytes")) << size;
  }
}

}  // namespace
}  // namespace kelm::emu
