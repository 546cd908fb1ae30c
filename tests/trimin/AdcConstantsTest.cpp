/*
 * Runs AdcConstants against an emulated board and checks what a save, a clear and a restore of its
 * calibration constants leave behind. A test gets a board and its inputs from Start, usually fills
 * the image with Clear before a save, and then compares the request log, the stored words, the RAM
 * words, the image and the message boxes with expected values. The stored form and the working
 * form in RAM differ in byte order, which many of the checks turn on. Start replaces the board and
 * empties the log, but the image and the boxes shown carry over from one case of a loop to the
 * next.
 */
#include "trimin/AdcConstants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimin/RequestLog.h"

namespace kelm {
namespace {

using test::FakeToolkit;
using test::Summary;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr WindowId kOwner = 42;
// The 768 table words come first, then the 8 gain offset words at 768 to 775.
constexpr int kWords = 776;

const char* const kWriteFailedText = "ADC EEPROM Calibration Write Failed";
const char* const kReadFailedText = "ADC EEPROM Calibration Read Failed";
const char* const kRestoreFailedText = "ADC EEPROM Calibration Restore Failed, Reboot the PC";

using Words = emu::CalibrationWords;

// The fields steer which requests are expected: a model from 7303 up has the larger table, a
// variantV board also has its DAC tables read by clear and restore, and those two use the gain
// offsets only at a level above 16 on a model other than 7300.
struct Board {
  int model;
  int level;
  bool variantV;
};
constexpr Board k7300{7300, 17, false};
constexpr Board k7301{7301, 17, false};
constexpr Board k7302Low{7302, 16, false};
constexpr Board k7302V{7302, 17, true};
constexpr Board k7303V{7303, 17, true};
constexpr Board k7304{7304, 17, false};

// Runs the operations on an emulated board 0 whose stored constants differ
// in every word and both halves.
class AdcConstantsTest : public testing::Test {
 protected:
  AdcConstantsTest() {
    // The low half is 7 * i and the high half 0xD000 + 3 * i. The largest low half is 775 * 7 =
    // 5425, so it does not carry into the high half, and a word put in the wrong place shows up in
    // either half.
    for (int i = 0; i < kWords; ++i)
      stored_[i] = 0xD0000000u + static_cast<std::uint32_t>(i) * 0x00030007u;
    // The offset words get small distinct values, 100 to 107, so a mixed-up slot is visible.
    for (int j = 0; j < 8; ++j) stored_[768 + j] = static_cast<std::uint32_t>(100 + j);
    Start(k7301, 0, 1);
  }

  // A fresh board of the kind with the stored constants, its RAM unwritten,
  // and the wizard's inputs for it.
  AdcCalibrationInputs Start(const Board& b, int range, int gain) {
    emu::BoardDescription description;
    description.model = b.model;
    description.boardLevel = static_cast<std::uint8_t>(b.level);
    description.variantV = b.variantV;
    EXPECT_TRUE(emulator_->CreateBoard(0, description));
    EXPECT_TRUE(emulator_->SetEeprom(0, stored_));
    // The handle is opened for the first board only. Later calls replace board 0 and go on using
    // the same handle.
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = OpenBoardDevice(transport_, 0);
    AdcCalibrationInputs in;
    EXPECT_EQ(GetBoardInfo(transport_, handle_, in.boardInfo), 1);
    // Recording starts after the board info request and the log is then emptied, so the log holds
    // only what the test itself triggers.
    emulator_->RecordRequests(true);
    emulator_->ClearLog();
    in.owner = kOwner;
    in.driverHandle = handle_;
    in.boardModel = b.model;
    // Chooses between the 256-word and the 768-word table in the expectations below.
    in.highResolution = b.model >= 7303;
    in.unipolar = range;
    in.gain = gain;
    // Pending by default, so the restore tests act; the test of the idle cases switches it off.
    in.restorePending = 1;
    return in;
  }

  // The image as the wizard has it before a save: filled by the clear.
  void Clear(const AdcCalibrationInputs& in) {
    // A failed ASSERT here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(constants_.ClearWorkingConstants(in, image_), 0);
    emulator_->ClearLog();
  }

  // The fault lasts for the life of the board. Loops over several faults rely on Start making a
  // new board, which no longer has the fault of the case before. Arm it after Clear, since the
  // clear issues some of the same requests.
  void Fail(std::uint32_t code) { emulator_->FailRequest(0, code, emu::FaultMode::Always); }
  std::vector<emu::LoggedRequest> Log() const { return emulator_->Log(); }
  Words Eeprom() const { return emulator_->Eeprom(0); }
  Words Ram() const { return emulator_->Ram(0); }

  // Returns the texts of the boxes shown since the test began and checks owner, button and icon of
  // each on the way. Nothing empties the list between cases, so loops compare it with a growing
  // list of their own.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : toolkit_.Boxes()) {
      EXPECT_EQ(box.owner, kOwner);
      EXPECT_EQ(box.buttons, BoxButtons::Ok);
      EXPECT_EQ(box.icon, BoxIcon::Exclamation);
      texts.push_back(box.text);
    }
    return texts;
  }

  Words stored_{};
  FakeToolkit toolkit_;
  // Declaration order matters from here on: transport_ is built from *emulator_, and constants_
  // from transport_ and toolkit_, so each must be declared after what it uses.
  std::unique_ptr<emu::Emulator> emulator_ = emu::Emulator::InMemory();
  emu::EmulatorTransport transport_{*emulator_};
  DeviceHandle handle_ = INVALID_HANDLE_VALUE;
  AdcConstants constants_{transport_, toolkit_};
  CalibrationImage image_{};
};

// Points whose slopes are whole numbers, so the expected entries follow
// without floating point: 12-bit unipolar entry i = i - 3 (C+ = 4000 gives
// 250 in the denominator); 16-bit bipolar entry i = i - 257 below 256 and
// i - 256 from there (C- = 32767 and C+ = 32768 give 256).
constexpr AdcMeasurements kTwelveUnipolarPoints{0, 0, -3, 247, 4000};
constexpr AdcMeasurements kSixteenBipolarPoints{-257, 32767, 0, 257, 32768};

// Entries of a 12-bit board are 8 bits wide: entry 0 is -3, kept as 0xFD.
int TwelveUnipolarEntry(int i) { return (i - 3) & 0xFF; }
// Entries of a 16-bit board are 12 bits wide: entry 0 is -257, kept as 0xEFF, while entry 256 is
// 0.
int SixteenBipolarEntry(int i) { return (i < 256 ? i - 257 : i - 256) & 0xFFF; }

// Points with a usable slope for either board.
const AdcMeasurements& PointsFor(int range) {
  // The choice goes by range alone, so a 12-bit bipolar board gets the 16-bit points. The tests
  // that compare table contents pair each board with the points meant for it.
  return range == kRangeUnipolar ? kTwelveUnipolarPoints : kSixteenBipolarPoints;
}

// ------------------------------------------------------------------- save

struct SequenceCase {
  const char* name;
  Board board;
  int range;
  int gain;
  // In the form Summary gives: a block request with its size in bytes, or a run of word requests
  // as hexadecimal start address and count. 1024 bytes are 256 words, and 1C00 is word 768, since
  // 0x1000 + 768 * 4 = 0x1C00.
  std::vector<std::string> requests;
};

// A gain of 1 saves the table and then the offsets; other gains save only the offsets. The offsets
// are saved on model 7300 and at level 16 too, although clear and restore leave them alone there.
TEST_F(AdcConstantsTest, SaveIssuesTheSequenceOfItsBoardAndGain) {
  // The 16-bit boards read the offset block back before loading the words into RAM, the 12-bit
  // boards after it.
  const std::vector<std::string> tailA = {"WriteGainOffsets 32", "ReadGainOffsets 32",
                                          "write 1C00x8", "read 1C00x8"};
  const std::vector<std::string> tailB = {"WriteGainOffsets 32", "write 1C00x8", "read 1C00x8",
                                          "ReadGainOffsets 32"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const SequenceCase cases[] = {
      {"12-bit bipolar gain 1", k7301, 0, 1,
       with({"WriteAdcTable 1024", "write 1000x256", "read 1000x256", "ReadAdcTable 1024"},
            tailB)},
      {"12-bit unipolar gain 1", k7300, 1, 1,
       with({"WriteAdcTable 1024", "write 1000x256", "read 1000x256", "ReadAdcTable 1024"},
            tailB)},
      {"12-bit gain 10, level 16", k7302Low, 0, 10, tailB},
      {"16-bit bipolar gain 1", k7303V, 0, 1,
       with({"WriteAdcTable 3072", "write 1000x768"}, tailA)},
      {"16-bit unipolar gain 1", k7304, 1, 1,
       with({"WriteAdcTable 3072", "write 1000x768", "ReadAdcTable 3072", "read 1000x768"},
            tailA)},
      {"16-bit unipolar gain 100", k7304, 1, 100, tailA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = Start(c.board, c.range, c.gain);
    in.points = PointsFor(c.range);
    EXPECT_EQ(constants_.SaveConstants(in, image_), kSaved);
    EXPECT_EQ(Summary(Log()), c.requests);
  }
  EXPECT_TRUE(toolkit_.Boxes().empty());
}

struct TableCase {
  const char* name;
  Board board;
  int range;
  int (*entry)(int);
};

TEST_F(AdcConstantsTest, GainOneSaveStoresTheTableAndKeepsEverythingElse) {
  const TableCase cases[] = {
      {"12-bit unipolar", k7302V, 1, TwelveUnipolarEntry},
      {"16-bit bipolar", k7303V, 0, SixteenBipolarEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = Start(c.board, c.range, 1);
    // The save starts with a block write and reads nothing first, so the high halves and the other
    // range must already be in the image for them to survive.
    Clear(in);
    in.points = PointsFor(c.range);
    ASSERT_EQ(constants_.SaveConstants(in, image_), kSaved);

    // Expected stored words: the range's low halves from the entries, all
    // else as it was stored.
    Words expected = stored_;
    // Replaces the low half and keeps the high half. The value must fit in 16 bits, or it would
    // spill into the half that has to stay.
    auto setLow = [&](int word, int low) {
      expected[word] = (expected[word] & 0xFFFF0000u) | static_cast<std::uint32_t>(low);
    };
    const bool high = in.highResolution;
    // Each range has 128 words in a block of 256: bipolar from word 0, unipolar from word 128.
    const int base = 128 * c.range;
    for (int k = 0; k < 128; ++k) {
      // Two entries share a word, the even one in the low byte. For the 12-bit unipolar case, k =
      // 0 packs 0xFD and 0xFE into 0xFEFD.
      setLow(base + k, (c.entry(2 * k) & 0xFF) | (c.entry(2 * k + 1) & 0xFF) << 8);
      if (!high) continue;
      // A 16-bit board has 512 entries per range, and the low bytes of entries 256 to 511 go into
      // the second block of 256 words.
      setLow(256 + base + k, (c.entry(256 + 2 * k) & 0xFF) | (c.entry(257 + 2 * k) & 0xFF) << 8);
      // The third block holds the top four bits of four entries per word, the lowest entry in the
      // lowest bits. For the bipolar case, entries 0 to 3 are 0xEFF, 0xF00, 0xF01 and 0xF02, so
      // the first word gets 0xFFFE.
      setLow(512 + base + k, (c.entry(4 * k) >> 8) | (c.entry(4 * k + 1) >> 8) << 4 |
                                 (c.entry(4 * k + 2) >> 8) << 8 | (c.entry(4 * k + 3) >> 8) << 12);
    }
    expected[768 + 4 * c.range] = 0;  // the gain-1 slot

    const Words eeprom = Eeprom(), ram = Ram();
    const int tableWords = high ? 768 : 256;
    for (int i = 0; i < kWords; ++i) {
      ASSERT_EQ(eeprom[i], expected[i]) << "stored word " << i;
      // The save of a 12-bit board loads words 0 to 255 and the offsets; words 256 to 767 keep the
      // 0xFFFFFFFF of unwritten RAM.
      const bool written = i < tableWords || i >= 768;
      // The working form swaps the two low bytes of a table word and keeps its high half, so a low
      // half of 0xFEFD becomes 0xFDFE. Offset words are the same in both forms.
      const std::uint32_t working =
          i < 768 ? ((expected[i] & 0xFFFF0000u) | (expected[i] & 0xFF) << 8 |
                     (expected[i] >> 8 & 0xFF))
                  : expected[i];
      ASSERT_EQ(ram[i], written ? working : 0xFFFFFFFFu) << "working word " << i;
    }
    // The image holds the stored words: a 12-bit board reads them back last,
    // a bipolar save on a 16-bit board does not read them back at all.
    for (int i = 0; i < tableWords; ++i) ASSERT_EQ(image_.tableWords[i], expected[i]) << i;
  }
}

TEST_F(AdcConstantsTest, SixteenBitUnipolarReadBackLeavesTheStoredFormInTheImage) {
  auto in = Start(k7304, 1, 1);
  Clear(in);
  in.points = {0, 0, 0, 500, 64000};  // slope 1: entry i = i
  ASSERT_EQ(constants_.SaveConstants(in, image_), kSaved);
  const Words eeprom = Eeprom();
  // The word reads come last; what RAM answers in working form is kept in
  // the stored form, so that a second save writes the same block again.
  EXPECT_EQ(Ram()[129], WorkingForm(eeprom[129]));
  EXPECT_EQ(image_.tableWords[129], eeprom[129]);
  // Word 1 belongs to the bipolar range, which a unipolar save does not compute anew. Left in
  // working form in the image, it would be stored with its bytes swapped by the next save.
  EXPECT_EQ(image_.tableWords[1], eeprom[1]);
  emulator_->ClearLog();
  ASSERT_EQ(constants_.SaveConstants(in, image_), kSaved);
  EXPECT_EQ(Eeprom(), eeprom);
  // Word 129 is the second unipolar word and holds entries 2 and 3: 0x02 | 0x03 << 8 = 0x0302.
  EXPECT_EQ(eeprom[129] & 0xFFFFu, 0x0302u);
  // Word 640 = 512 + 128 is the first unipolar word of top bits; entries 0 to 3 are below 256, so
  // it is 0.
  EXPECT_EQ(eeprom[640] & 0xFFFFu, 0x0000u);
  EXPECT_EQ(eeprom[640 + 64] & 0xFFFFu, 0x1111u);  // entries 256..259
}

TEST_F(AdcConstantsTest, OtherGainsStoreOnlyTheOffsetOfTheirSlot) {
  const struct {
    Board board;
    int range, gain;
    AdcMeasurements points;
    // Bipolar gains use slots 0 to 3 and unipolar gains 4 to 7. Within a range, gains 2 and 10
    // share a slot, as do 4 and 100, and 8 and 1000.
    int slot;
    std::uint32_t word;
  } cases[] = {
      {k7301, 0, 2, {-1, 0, 2, 2, 0}, 1, 1u},
      {k7302V, 0, 1000, {-2, 0, 0, -8, 0}, 3, 0xFFFFFFFEu},
      {k7304, 1, 100, {0, 0, 3, 3, 0}, 6, 3u},            // the mean, 3, not a third of 6
      {k7303V, 1, 8, {0, 0, -4, -11, 0}, 7, 0xFFFFFFF8u},  // A = -7.5, less 0.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    auto in = Start(c.board, c.range, c.gain);
    Clear(in);
    in.points = c.points;
    ASSERT_EQ(constants_.SaveConstants(in, image_), kSaved);
    // Block requests may only be those for the offsets, and word requests must lie in the offset
    // area, so the table is not touched.
    for (const auto& r : Log())
      EXPECT_TRUE(r.code == IOCTL_WRITE_GAIN_OFFSETS || r.code == IOCTL_READ_GAIN_OFFSETS ||
                  r.address >= kGainOffsetBase);
    const Words eeprom = Eeprom(), ram = Ram();
    // All eight offsets are written, so seven of them must come from the image as the clear read
    // them. The clear had also zeroed the four of this range in RAM, and the save has to bring the
    // other three back.
    for (int j = 0; j < 8; ++j) {
      const std::uint32_t expected = j == c.slot ? c.word : stored_[768 + j];
      EXPECT_EQ(eeprom[768 + j], expected) << j;
      EXPECT_EQ(ram[768 + j], expected) << j;
      EXPECT_EQ(static_cast<std::uint32_t>(image_.gainOffsets[j]), expected) << j;
    }
    EXPECT_TRUE(std::equal(stored_.begin(), stored_.begin() + 768, eeprom.begin()));
  }
}

// A save on a board of the kind whose request `failing` fails.
struct SaveFailureCase {
  const char* name;
  Board board;
  int range, gain;
  // Code of the request that is made to fail.
  std::uint32_t failing;
  int result;
  const char* text = nullptr;  // its box, if SaveConstants shows one
};

TEST_F(AdcConstantsTest, FailedBlockRequestEndsTheSaveWithItsCodeAndMessage) {
  const SaveFailureCase cases[] = {
      {"12-bit table write", k7301, 0, 1, IOCTL_WRITE_ADC_TABLE, kSaveWriteFailed,
       kWriteFailedText},
      {"12-bit table read", k7301, 0, 1, IOCTL_READ_ADC_TABLE, kSaveReadFailed, kReadFailedText},
      {"12-bit offsets write", k7302V, 0, 10, IOCTL_WRITE_GAIN_OFFSETS, kSaveWriteFailed,
       kWriteFailedText},
      {"12-bit offsets read", k7301, 1, 1, IOCTL_READ_GAIN_OFFSETS, kSaveReadFailed,
       kReadFailedText},
      {"16-bit table write", k7303V, 0, 1, IOCTL_WRITE_ADC_TABLE, kSaveWriteFailed,
       kWriteFailedText},
      {"16-bit table read", k7304, 1, 1, IOCTL_READ_ADC_TABLE, kSaveReadFailed, kReadFailedText},
      {"16-bit offsets read", k7304, 0, 2, IOCTL_READ_GAIN_OFFSETS, kSaveReadFailed,
       kReadFailedText},
  };
  std::vector<std::string> shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = Start(c.board, c.range, c.gain);
    Clear(in);
    in.points = PointsFor(c.range);
    // Armed only now, because the clear also reads the table and the offsets and would fail
    // itself.
    Fail(c.failing);
    EXPECT_EQ(constants_.SaveConstants(in, image_), c.result);
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().code, c.failing);  // nothing after the failure
    // Every case of this test needs a text, since a std::string cannot be built from a null
    // pointer.
    shown.push_back(c.text);
    EXPECT_EQ(BoxTexts(), shown);
  }
}

// A failed word request fails the save with its own code (the wizard shows
// it) and stops it; a word that could not be read back stays out of the
// image, so a second save from the same points stores what an untroubled
// save stores.
TEST_F(AdcConstantsTest, FailedWordRequestFailsTheSaveAndSpoilsNoLaterSave) {
  const SaveFailureCase cases[] = {
      {"12-bit table word write", k7301, 0, 1, IOCTL_WRITE_CAL_WORD, kSaveWordWriteFailed},
      {"12-bit table word read", k7301, 1, 1, IOCTL_READ_CAL_WORD, kSaveWordReadFailed},
      {"16-bit unipolar table word read", k7303V, 1, 1, IOCTL_READ_CAL_WORD, kSaveWordReadFailed},
      {"16-bit offset word write", k7304, 0, 2, IOCTL_WRITE_CAL_WORD, kSaveWordWriteFailed},
      {"12-bit offset word read", k7301, 0, 2, IOCTL_READ_CAL_WORD, kSaveWordReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = Start(c.board, c.range, c.gain);
    Clear(in);
    in.points = PointsFor(c.range);
    // This untroubled save gives the reference; the same case then runs again on a fresh board
    // with the fault.
    ASSERT_EQ(constants_.SaveConstants(in, image_), kSaved);
    const Words saved = Eeprom();

    in = Start(c.board, c.range, c.gain);
    Clear(in);
    in.points = PointsFor(c.range);
    // The fault strikes once, so the second save below can get through on the same board and image
    // without another clear.
    ASSERT_TRUE(emulator_->FailRequest(0, c.failing, emu::FaultMode::Once));
    EXPECT_EQ(constants_.SaveConstants(in, image_), c.result);
    EXPECT_EQ(Log().back().code, c.failing) << "nothing after the failure";
    EXPECT_EQ(constants_.SaveConstants(in, image_), kSaved);
    EXPECT_EQ(Eeprom(), saved);
    const Words ram = Ram();
    // A gain offset's save loads only the offset words.
    const int tableWords = c.gain != 1 ? 0 : in.highResolution ? 768 : 256;
    for (int i = 0; i < tableWords; ++i) ASSERT_EQ(ram[i], WorkingForm(saved[i])) << i;
    for (int j = 768; j < kWords; ++j) EXPECT_EQ(ram[j], saved[j]) << j;
  }
  EXPECT_TRUE(toolkit_.Boxes().empty()) << "the wizard shows the code";
}

TEST_F(AdcConstantsTest, SlopeDenominatorOfZeroRefusesTheSaveBeforeAnyRequest) {
  auto in = Start(k7301, 1, 1);
  Clear(in);
  // Kept for comparison: the refusal must come before any new entry or offset is put into the
  // image.
  const CalibrationImage before = image_;
  in.points = {0, 0, 1, 2, 0};  // 256 - (4096 - 0) / 16 = 0
  EXPECT_EQ(constants_.SaveConstants(in, image_), kSaveBadSlope);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(toolkit_.Boxes().empty());
  EXPECT_EQ(std::memcmp(&before, &image_, sizeof image_), 0);
}

TEST_F(AdcConstantsTest, DebugModeSavesAndClearsWithoutTouchingTheBoard) {
  auto in = Start(k7304, 0, 1);
  // The driver handle stays valid, so the empty log shows that debug mode by itself holds the
  // requests back while both calls still report success.
  in.debugMode = 1;
  EXPECT_EQ(constants_.ClearWorkingConstants(in, image_), 0);
  EXPECT_EQ(constants_.SaveConstants(in, image_), kSaved);
  EXPECT_TRUE(Log().empty());
}

TEST(AdcConstantsStoreGainOffset, SlotOfRangeAndGainSignExtended) {
  const struct {
    int range, gain, value, slot;
    std::int32_t stored;
  } cases[] = {
      {0, 1, 77, 0, 0},  // gain 1 is corrected by the table
      {1, 1, -3, 4, 0},
      {0, 4, 0x1FFFB, 2, -5},  // only the low 16 bits count
      {1, 1000, 0x8000, 7, -32768},
      {1, 10, 300, 5, 300},
  };
  for (const auto& c : cases) {
    CalibrationImage image{};
    // Filled with 9, so that a write to a wrong slot shows, including a wrong 0.
    std::fill(std::begin(image.gainOffsets), std::end(image.gainOffsets), 9);
    AdcCalibrationInputs in;
    in.unipolar = c.range;
    in.gain = c.gain;
    // The value is cut to 16 bits and sign-extended: 0x1FFFB becomes 0xFFFB, which is -5, and
    // 0x8000 becomes -32768.
    AdcConstants::StoreGainOffset(in, image, c.value);
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(image.gainOffsets[j], j == c.slot ? c.stored : 9) << c.gain << " slot " << j;
  }
  CalibrationImage image{};
  AdcCalibrationInputs in;
  in.gain = 3;  // no slot: nothing stored
  AdcConstants::StoreGainOffset(in, image, 5);
  EXPECT_THAT(image.gainOffsets, testing::Each(0));
}

// ------------------------------------------------------------------ clear

TEST_F(AdcConstantsTest, ClearNeutralisesTheRangeAndRefreshesTheImage) {
  // A clear zeroes only the selected range in RAM: its four offsets at any gain, its table words
  // only at gain 1. On a 16-bit board those lie in three blocks, at words 128, 384 and 640 for
  // unipolar, which are addresses 1200, 1600 and 1A00.
  const SequenceCase cases[] = {
      {"12-bit V bipolar gain 1", k7302V, 0, 1,
       {"ReadGainOffsets 32", "write 1C00x4", "ReadDac0Table 1024", "ReadDac1Table 1024",
        "ReadAdcTable 1024", "write 1000x128"}},
      {"16-bit unipolar gain 1", k7304, 1, 1,
       {"ReadGainOffsets 32", "write 1C10x4", "ReadAdcTable 3072", "write 1200x128",
        "write 1600x128", "write 1A00x128"}},
      {"16-bit V bipolar gain 8", k7303V, 0, 8,
       {"ReadGainOffsets 32", "write 1C00x4", "ReadDac0Table 1024", "ReadDac1Table 1024",
        "ReadAdcTable 3072"}},
      {"model 7300 never touches the offsets", k7300, 1, 1,
       {"ReadAdcTable 1024", "write 1200x128"}},
      {"level 16 has no offsets", k7302Low, 0, 2, {"ReadAdcTable 1024"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied so that the image checks below see what this case read and not leftovers of the case
    // before.
    image_ = {};
    const auto in = Start(c.board, c.range, c.gain);
    EXPECT_EQ(constants_.ClearWorkingConstants(in, image_), 0);
    const auto log = Log();
    EXPECT_EQ(Summary(log), c.requests);
    for (const auto& r : log) {
      if (r.code != IOCTL_WRITE_CAL_WORD) continue;
      // Turns the address back into a word index: 0x1200 lies 0x200 bytes above the base, which is
      // word 128.
      const int word = static_cast<int>((r.address - kCalibrationBase) / 4);
      // A table word loses its low half but keeps the stored high half; an offset word becomes 0
      // as a whole.
      EXPECT_EQ(r.value, word < 768 ? stored_[word] & 0xFFFF0000u : 0u) << word;
    }
    // The ADC block comes in whole; a DAC block beyond it brings its high halves.
    const int adcWords = in.highResolution ? 768 : 256;
    // The image keeps the stored values even for the words just zeroed in RAM, because a later
    // save builds on them.
    for (int i = 0; i < adcWords; ++i) ASSERT_EQ(image_.tableWords[i], stored_[i]) << i;
    // Runs only for the 12-bit V board, where the two DAC reads cover words 256 to 511 as well.
    // The low halves there are not compared.
    for (int i = adcWords; i < 512 && c.board.variantV; ++i)
      ASSERT_EQ(image_.tableWords[i] >> 16, stored_[i] >> 16) << i;
    if (c.requests.front() == "ReadGainOffsets 32") {
      for (int j = 0; j < 8; ++j)
        EXPECT_EQ(static_cast<std::uint32_t>(image_.gainOffsets[j]), stored_[768 + j]);
    }
  }
  EXPECT_TRUE(toolkit_.Boxes().empty());
}

TEST_F(AdcConstantsTest, ClearFailsOnAnyFailedBlockRead) {
  for (std::uint32_t failing : {IOCTL_READ_GAIN_OFFSETS, IOCTL_READ_DAC0_TABLE,
                                IOCTL_READ_DAC1_TABLE, IOCTL_READ_ADC_TABLE}) {
    SCOPED_TRACE(failing);
    // A 12-bit V board at level 17 issues all four block reads, so each fault is reached.
    const auto in = Start(k7302V, 0, 1);
    Fail(failing);
    EXPECT_EQ(constants_.ClearWorkingConstants(in, image_), -1);
    EXPECT_EQ(Log().back().code, failing);
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>(4, kReadFailedText));
}

// A word left uncleared would keep part of the correction in force and the
// measurement would be taken through it.
TEST_F(AdcConstantsTest, ClearFailsAtAFailedWordWrite) {
  for (int gain : {1, 2}) {
    SCOPED_TRACE(gain);
    const auto in = Start(k7303V, 0, gain);
    // The fault hits the first word write, which is an offset word at either gain. As the log must
    // end there, the clear may not go on to the next word.
    emulator_->FailRequest(0, IOCTL_WRITE_CAL_WORD, emu::FaultMode::Once);
    EXPECT_EQ(constants_.ClearWorkingConstants(in, image_), -1);
    EXPECT_EQ(Log().back().code, IOCTL_WRITE_CAL_WORD);
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>(2, kWriteFailedText));
}

// ---------------------------------------------------------------- restore

TEST_F(AdcConstantsTest, RestoreDoesNothingUnlessPendingWithABoardOutsideDebugMode) {
  // The three inputs each miss exactly one condition: the pending flag, debug mode being off, or a
  // valid handle.
  auto notPending = Start(k7304, 0, 1);
  notPending.restorePending = 0;
  auto debug = notPending;
  debug.restorePending = 1;
  debug.debugMode = 1;
  auto noDriver = notPending;
  noDriver.restorePending = 1;
  noDriver.driverHandle = INVALID_HANDLE_VALUE;
  for (const auto& in : {notPending, debug, noDriver}) constants_.RestoreConstants(in, image_);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(toolkit_.Boxes().empty());
}

TEST_F(AdcConstantsTest, RestoreLoadsTheStoredConstantsInWorkingForm) {
  // A restore loads the whole table, both ranges, whatever range and gain are selected: model 7300
  // gets all 256 words even at gain 2.
  const SequenceCase cases[] = {
      {"16-bit V", k7303V, 0, 1,
       {"ReadGainOffsets 32", "write 1C00x8", "ReadDac0Table 1024", "ReadDac1Table 1024",
        "ReadAdcTable 3072", "write 1000x768"}},
      {"model 7300", k7300, 1, 2, {"ReadAdcTable 1024", "write 1000x256"}},
      {"12-bit V level 16", {7301, 16, true}, 0, 1,
       {"ReadDac0Table 1024", "ReadDac1Table 1024", "ReadAdcTable 1024", "write 1000x256"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image_ = {};
    const auto in = Start(c.board, c.range, c.gain);
    constants_.RestoreConstants(in, image_);
    EXPECT_EQ(Summary(Log()), c.requests);
    const Words ram = Ram();
    const int tableWords = in.highResolution ? 768 : 256;
    for (int i = 0; i < tableWords; ++i) ASSERT_EQ(ram[i], WorkingForm(stored_[i])) << i;
    // The same condition decides whether the restore reads and writes the offsets; without them
    // their RAM words stay unwritten.
    const bool offsets = c.board.level > 16 && c.board.model != 7300;
    for (int j = 768; j < kWords; ++j)
      EXPECT_EQ(ram[j], offsets ? stored_[j] : 0xFFFFFFFFu) << j;
  }
  EXPECT_TRUE(toolkit_.Boxes().empty());
}

TEST_F(AdcConstantsTest, RestoreGoesOnAfterAStoredReadFailsButStopsAtTheDacTables) {
  // A failed read of the offsets or the ADC table is reported and the restore still writes what
  // the image holds. A failed DAC table read shows the other text and ends it before the ADC table
  // is read or written.
  const struct {
    std::uint32_t failing;
    const char* text;
    std::vector<std::string> requests;
  } cases[] = {
      {IOCTL_READ_GAIN_OFFSETS, kRestoreFailedText,
       {"ReadGainOffsets 32", "write 1C00x8", "ReadDac0Table 1024", "ReadDac1Table 1024",
        "ReadAdcTable 1024", "write 1000x256"}},
      {IOCTL_READ_ADC_TABLE, kRestoreFailedText,
       {"ReadGainOffsets 32", "write 1C00x8", "ReadDac0Table 1024", "ReadDac1Table 1024",
        "ReadAdcTable 1024", "write 1000x256"}},
      {IOCTL_READ_DAC0_TABLE, kReadFailedText,
       {"ReadGainOffsets 32", "write 1C00x8", "ReadDac0Table 1024"}},
      {IOCTL_READ_DAC1_TABLE, kReadFailedText,
       {"ReadGainOffsets 32", "write 1C00x8", "ReadDac0Table 1024", "ReadDac1Table 1024"}},
  };
  std::vector<std::string> shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    const auto in = Start(k7302V, 0, 1);
    Fail(c.failing);
    constants_.RestoreConstants(in, image_);
    EXPECT_EQ(Summary(Log()), c.requests);
    shown.push_back(c.text);
    EXPECT_EQ(BoxTexts(), shown);
  }
}

TEST_F(AdcConstantsTest, RestoreWritesTheImageAsItIsWhenTheStoredReadsFail) {
  // These values differ from the stored ones, so RAM shows whether the words came from the image.
  // Word 5 is 0x01020005 and must arrive as 0x01020500.
  for (int i = 0; i < kTableWordCount; ++i) image_.tableWords[i] = 0x01020000u + i;
  for (int j = 0; j < kGainOffsetCount; ++j) image_.gainOffsets[j] = -50 - j;
  const CalibrationImage before = image_;
  // Not a V board, so no DAC table read comes in between to change the image.
  const auto in = Start(k7301, 1, 1);
  // Both faults are in force together, and each failed read shows its own box, hence the two equal
  // texts at the end.
  Fail(IOCTL_READ_GAIN_OFFSETS);
  Fail(IOCTL_READ_ADC_TABLE);
  constants_.RestoreConstants(in, image_);
  const Words ram = Ram();
  // Compared with the copy taken before the call, so a failed read must not have altered the image
  // that is then written.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ram[i], WorkingForm(before.tableWords[i])) << i;
  for (int j = 0; j < 8; ++j)
    EXPECT_EQ(ram[768 + j], static_cast<std::uint32_t>(before.gainOffsets[j])) << j;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>(2, kRestoreFailedText));
}

}  // namespace
}  // namespace kelm
