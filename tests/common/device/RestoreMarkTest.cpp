#include "common/device/RestoreMark.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/device/CalibrationImage.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimin/RequestLog.h"

namespace kelm {
namespace {

using testing::HasSubstr;

struct MarkBoard {
  int model;
  std::uint8_t boardLevel;
  bool variantV;
};

// Distinct words in both halves, as a calibrated board stores them.
emu::CalibrationWords Stored(std::uint32_t seed) {
  emu::CalibrationWords words{};
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = (seed << 28) ^ static_cast<std::uint32_t>(i * 0x00050003u + 0x0102);
  return words;
}

// Board 0 of an emulated bench, opened by "programs" that share the marks.
class RestoreMarkTest : public testing::Test {
 protected:
  void AddBoard(const MarkBoard& b) {
    emu::BoardDescription d;
    d.model = b.model;
    d.boardLevel = b.boardLevel;
    d.variantV = b.variantV;
    d.timeScale = 0;
    ASSERT_TRUE(emulator->CreateBoard(0, d));
    ASSERT_TRUE(emulator->SetEeprom(0, Stored(1)));
    neutral.fill(0);
    ASSERT_TRUE(emulator->SetRam(0, neutral));
    handle = OpenBoardDevice(transport, 0);
    ASSERT_EQ(GetBoardInfo(transport, handle, info), 1);
    high = b.model == 7303 || b.model == 7304;
  }

  // A program that takes up the board: its marks, and its mark of the board.
  struct Running {
    std::unique_ptr<MemoryBoardMarks> marks;
    std::unique_ptr<RestoreMark> mark;
    RestoreMark* operator->() { return mark.get(); }
    void reset() {
      mark.reset();
      marks.reset();
    }
  };
  Running Program() {
    Running p{std::make_unique<MemoryBoardMarks>(table), nullptr};
    p.mark = std::make_unique<RestoreMark>(p.marks.get(), transport, toolkit);
    p.mark->Open(0, handle, info, high, kNoWindow);
    return p;
  }
  // The program ends without a word, as SIGKILL ends it: the kernel drops
  // its hold, and nothing of its own runs (its objects are kept, unused, to
  // the end of the test).
  void Killed(Running& p) {
    p.marks->Release(0);
    dead.push_back(std::move(p));
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const test::RecordedBox& box : toolkit.Boxes()) texts.push_back(box.text);
    return texts;
  }

  test::FakeToolkit toolkit;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  std::shared_ptr<MemoryMarkTable> table = std::make_shared<MemoryMarkTable>();
  std::vector<Running> dead;
  DeviceHandle handle = INVALID_HANDLE_VALUE;
  BoardInfo info{};
  bool high = false;
  emu::CalibrationWords neutral{};
};

// RAM as the board applies EEPROM: table words 0..count-1 in working form,
// the gain offsets as stored when the board carries them.
void ExpectRamHolds(const emu::CalibrationWords& ram, const emu::CalibrationWords& eeprom, int count,
                    bool offsets) {
  for (int i = 0; i < kTableWordCount; ++i)
    ASSERT_EQ(ram[i], i < count ? WorkingForm(eeprom[i]) : 0u) << "word " << i;
  for (int j = kTableWordCount; j < static_cast<int>(kCalibrationWords); ++j)
    ASSERT_EQ(ram[j], offsets ? eeprom[j] : 0u) << "word " << j;
}

TEST_F(RestoreMarkTest, LeftMarkPutsTheStoredConstantsBackAndIsToldOnce) {
  AddBoard({7303, 17, true});
  auto killed = Program();
  killed->Set();
  Killed(killed);

  auto next = Program();
  ExpectRamHolds(emulator->Ram(0), Stored(1), kTableWordCount, true);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_THAT(toolkit.Boxes()[0].text, HasSubstr("working constants of board 0"));
  next.reset();
  Program();
  EXPECT_EQ(toolkit.BoxCount(), 1u) << "said once: the mark went with the put-back";
}

TEST_F(RestoreMarkTest, ClearedMarkOrALiveHolderLeavesTheBoardAlone) {
  AddBoard({7303, 17, false});
  auto first = Program();
  first->Set();
  auto second = Program();  // the first still works on the board
  first->Clear();
  Killed(first);
  second.reset();
  Program();
  EXPECT_EQ(emulator->Ram(0), neutral);
  EXPECT_EQ(toolkit.BoxCount(), 0u);
}

TEST_F(RestoreMarkTest, StagedWriteOfAKilledProgramIsFinishedBeforeRamIsLoaded) {
  AddBoard({7303, 17, true});
  const emu::CalibrationWords stored = Stored(1), next = Stored(2);
  auto killed = Program();
  killed->Set();
  killed->Stage(kPendingAdcTable | kPendingGainOffsets, 3072, next);
  // Killed after its table block, before the gain offsets.
  std::vector<std::uint32_t> table(next.begin(), next.begin() + kTableWordCount);
  ASSERT_EQ(WriteAdcTable(transport, handle, table.data(), 3072), 1);
  Killed(killed);

  Program();
  emu::CalibrationWords expected = stored;
  for (int i = 0; i < kTableWordCount; ++i)  // the table block carries the ADC halves
    expected[i] = (stored[i] & 0xFFFF0000u) | (next[i] & 0xFFFFu);
  for (int j = kTableWordCount; j < static_cast<int>(kCalibrationWords); ++j) expected[j] = next[j];
  EXPECT_EQ(emulator->Eeprom(0), expected);
  ExpectRamHolds(emulator->Ram(0), expected, kTableWordCount, true);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_THAT(toolkit.Boxes()[0].text, HasSubstr("while it was storing"));
}

TEST_F(RestoreMarkTest, WriteThatEndsLeavesTheMarkAsTheWizardHadItOrSetWhenItFailed) {
  AddBoard({7301, 17, false});
  auto program = Program();
  program->Stage(kPendingGainOffsets, 0, Stored(2));
  program->Written(true);
  program->Stage(kPendingGainOffsets, 0, Stored(2));
  program->Written(false);  // RAM may now differ from what is stored
  Killed(program);
  Program();
  ExpectRamHolds(emulator->Ram(0), Stored(1), 256, true);
  EXPECT_THAT(toolkit.Boxes().back().text, HasSubstr("working constants"));
}

TEST_F(RestoreMarkTest, BoardThatCannotBeReadKeepsItsMarkForTheNextProgram) {
  AddBoard({7303, 17, false});
  auto killed = Program();
  killed->Set();
  Killed(killed);
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_ADC_TABLE, emu::FaultMode::Once));
  auto failed = Program();
  EXPECT_EQ(emulator->Ram(0), neutral);
  EXPECT_THAT(BoxTexts().back(), HasSubstr("could not be put back"));
  failed.reset();
  Program();
  ExpectRamHolds(emulator->Ram(0), Stored(1), kTableWordCount, true);
}

struct PutBackCase {
  MarkBoard board;
  int tableWords;     // words put back into RAM from the blocks
  bool offsets;
  std::vector<std::string> reads;  // the block requests
};

class PutBackTest : public RestoreMarkTest, public testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBackTest, EveryBlockTheBoardHasGoesBackToRam) {
  const PutBackCase& c = GetParam();
  AddBoard(c.board);
  emulator->RecordRequests(true);
  emulator->ClearLog();
  ASSERT_TRUE(PutStoredConstantsBack(transport, handle, info, high));
  std::vector<std::string> blocks;
  for (const std::string& request : test::Summary(emulator->Log()))
    if (request.rfind("Read", 0) == 0) blocks.push_back(request);
  EXPECT_EQ(blocks, c.reads);
  const emu::CalibrationWords ram = emulator->Ram(0), stored = Stored(1);
  if (c.tableWords == 512 && !high) {
    // DAC 1's words beyond a 12-bit ADC block: stored high halves, RAM's low.
    for (int i = 256; i < 512; ++i) ASSERT_EQ(ram[i], stored[i] & 0xFFFF0000u) << i;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ram[i], WorkingForm(stored[i])) << i;
  } else {
    ExpectRamHolds(ram, stored, c.tableWords, c.offsets);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, PutBackTest,
    testing::Values(
        PutBackCase{{7303, 17, true}, 768, true,
                    {"ReadDac0Table 1024", "ReadDac1Table 1024", "ReadAdcTable 3072",
                     "ReadGainOffsets 32"}},
        PutBackCase{{7301, 16, false}, 256, false, {"ReadAdcTable 1024"}},
        PutBackCase{{7300, 17, false}, 256, false, {"ReadAdcTable 1024"}},
        PutBackCase{{7302, 17, true}, 512, true,
                    {"ReadDac0Table 1024", "ReadDac1Table 1024", "ReadAdcTable 1024",
                     "ReadGainOffsets 32"}}),
    [](const testing::TestParamInfo<PutBackCase>& info) {
      return std::to_string(info.param.board.model) + (info.param.board.variantV ? "V" : "") +
             "Level" + std::to_string(info.param.board.boardLevel);
    });

}  // namespace
}  // namespace kelm
