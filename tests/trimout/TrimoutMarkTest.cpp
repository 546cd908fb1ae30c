// The board's restore-pending mark as the output wizard keeps it: set from
// the first prepared point until the stored constants are back or replaced,
// and carrying the DAC block while a save stores it, so that a Trimout that
// is killed leaves the next program of the suite to put the board right.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/device/CalFile.h"
#include "common/device/DriverRequests.h"
#include "common/device/RestoreMark.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimout/TrimoutFixture.h"

namespace kelm::test {
namespace {

using testing::HasSubstr;

// The marks of one process, with every payload this program set kept.
class RecordedMarks final : public IBoardMarks {
 public:
  explicit RecordedMarks(std::shared_ptr<MemoryMarkTable> table) : marks_(std::move(table)) {}
  std::optional<MarkPayload> Hold(int board) override { return marks_.Hold(board); }
  bool Set(int board, std::span<const std::uint8_t> payload) override {
    sets.emplace_back(payload.begin(), payload.end());
    return marks_.Set(board, payload);
  }
  void Clear(int board) override { marks_.Clear(board); }
  void Release(int board) override { marks_.Release(board); }
  std::vector<MarkPayload> sets;

 private:
  MemoryBoardMarks marks_;
};

class TrimoutMark : public TrimoutFixture {
 protected:
  void SetUp() override {
    services.marks = marks.get();
    AddBoard(0, DacBoard(7303));
    Start(0);
  }
  // The wizard goes before the marks it holds.
  void TearDown() override { dlg.reset(); }

  bool Marked() {
    std::lock_guard guard(table->mutex);
    return table->boards[0].mark.has_value();
  }
  void ExpectRamAsStored() { EXPECT_EQ(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0))); }
  // From the settings page to the first point of DAC 1, bipolar, one code up.
  void PreparePoint() {
    ASSERT_TRUE(toolkit.Click(SettingsPage(), trimout::IDC_DAC1));
    ASSERT_TRUE(Next());
    ASSERT_TRUE(Arrow(true));
  }
  void SaveAll() {
    while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
    toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
    ASSERT_TRUE(toolkit.Click(SavePage(), trimout::IDC_SAVE));
    ASSERT_EQ(dlg->wizardStep, 0);
  }
  // Trimout is killed: nothing puts the stored constants back and the mark
  // stays. In one process the wizard still has to let go of the board, the
  // record and the lock: it leaves through its exit path having first
  // forgotten the calibration it began, so that the path restores nothing.
  void Kill() {
    dlg->restorePending = 0;
    Exit();
    dlg.reset();
    ASSERT_TRUE(Marked());
  }
  void Restart() {
    dlg.reset();
    Start(0);
  }
  // The staged writes among the marks set since the recorder was cleared.
  std::vector<PendingWrite> Staged() const {
    std::vector<PendingWrite> staged;
    for (const MarkPayload& p : marks->sets)
      if (p.size() == sizeof(PendingWrite)) {
        staged.emplace_back();
        std::memcpy(&staged.back(), p.data(), sizeof(PendingWrite));
      }
    return staged;
  }
  // The board as a kill part-way through a write left it: `eeprom` stored
  // and applied, `mark` left by the program that was writing.
  void KilledWriting(const Words& eeprom, const MarkPayload& mark) {
    Exit();
    dlg.reset();
    ASSERT_TRUE(emulator->SetEeprom(0, eeprom));
    ASSERT_TRUE(emulator->SetRam(0, WorkingFormOf(eeprom)));
    std::lock_guard guard(table->mutex);
    table->boards[0].mark = mark;
  }

  std::shared_ptr<MemoryMarkTable> table = std::make_shared<MemoryMarkTable>();
  std::unique_ptr<RecordedMarks> marks = std::make_unique<RecordedMarks>(table);
};

TEST_F(TrimoutMark, SetByAPreparedPointAndGoneWithExitOrSave) {
  EXPECT_FALSE(Marked());
  PreparePoint();
  EXPECT_TRUE(Marked());
  Exit();
  EXPECT_FALSE(Marked()) << "the exit path has put the stored constants back";
  ExpectRamAsStored();

  Restart();
  PreparePoint();
  SaveAll();
  EXPECT_FALSE(Marked()) << "RAM holds what was just stored";
  ExpectRamAsStored();
}

TEST_F(TrimoutMark, KilledAtAPointTheNextStartPutsTheStoredConstantsBackAndSaysSoOnce) {
  const Words stored = emulator->Eeprom(0);
  PreparePoint();
  ASSERT_NE(emulator->Ram(0), WorkingFormOf(stored)) << "the working correction is neutral";
  Kill();

  const std::size_t before = toolkit.Boxes().size();
  Restart();
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(stored));
  EXPECT_EQ(emulator->Eeprom(0), stored);
  ASSERT_EQ(toolkit.Boxes().size(), before + 1);
  EXPECT_THAT(toolkit.Boxes().back().text, HasSubstr("board 0"));
  EXPECT_NE(SettingsPage(), kNoWindow) << "the wizard goes on as after any start";
  EXPECT_FALSE(Marked());
  Exit();
  Restart();
  EXPECT_EQ(toolkit.Boxes().size(), before + 1);
}

// A mark a killed Trimin left (its working correction neutral) is the same
// mark: Trimout puts the input constants back too.
TEST_F(TrimoutMark, MarkLeftByAnotherProgramOfTheSuiteIsHonoured) {
  Exit();
  dlg.reset();
  Words neutral = WorkingFormOf(emulator->Eeprom(0));
  for (int i = 0; i < kTableWordCount; ++i) neutral[i] &= 0xFFFF0000u;
  ASSERT_TRUE(emulator->SetRam(0, neutral));
  {
    MemoryBoardMarks trimin(table);
    ASSERT_TRUE(trimin.Hold(0) == std::nullopt);
    ASSERT_TRUE(trimin.Set(0, {}));
  }  // killed: its hold goes, the mark stays

  const std::size_t before = toolkit.Boxes().size();
  Start(0);
  ExpectRamAsStored();
  ASSERT_EQ(toolkit.Boxes().size(), before + 1);
  EXPECT_THAT(toolkit.Boxes().back().text, HasSubstr("board 0"));
  EXPECT_FALSE(Marked());
}

// A save stages the DAC block it stores; killed after the block reached
// EEPROM but before RAM took it, the next start finishes the write, so the
// board holds the new table in both stores rather than a mix.
TEST_F(TrimoutMark, SaveKilledPartWayIsFinishedByTheNextStart) {
  const Words before = emulator->Eeprom(0);
  PreparePoint();
  marks->sets.clear();
  SaveAll();
  const Words saved = emulator->Eeprom(0);
  ASSERT_NE(saved, before);
  const std::vector<PendingWrite> staged = Staged();
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].blocks, static_cast<std::uint32_t>(kPendingDac1Table));
  for (int i = kDacBlockWords; i < 2 * kDacBlockWords; ++i)
    ASSERT_EQ(staged[0].words[i] >> 16, saved[i] >> 16) << i;
  KilledWriting(before, marks->sets.front());
  Start(0);
  for (int i = kDacBlockWords; i < 2 * kDacBlockWords; ++i)
    ASSERT_EQ(emulator->Eeprom(0)[i] >> 16, saved[i] >> 16) << i;
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
}

// Calibration > Restore stages the file's block the same way: no mark once
// RAM has it, and a kill between EEPROM and RAM is finished by the next start.
TEST_F(TrimoutMark, RestoreFromAFileIsStagedAndFinishedAfterAKill) {
  emu::test::TempFolder folder;
  const std::string path = folder.Path() + "/dac0.cal";
  std::vector<std::uint32_t> file(kDacBlockWords);
  for (int i = 0; i < kDacBlockWords; ++i) file[i] = (0x0A00u + 7u * i) << 16;
  ASSERT_TRUE(CalFileWriter(path).Write(file));
  const Words before = emulator->Eeprom(0);
  marks->sets.clear();
  toolkit.ExpectFileDialog(path);
  dlg->Menu()->Restore();
  const std::vector<PendingWrite> staged = Staged();
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].blocks, static_cast<std::uint32_t>(kPendingDac0Table));
  EXPECT_FALSE(Marked());
  ExpectRamAsStored();
  for (int i = 0; i < kDacBlockWords; ++i) ASSERT_EQ(emulator->Eeprom(0)[i] >> 16, file[i] >> 16);

  KilledWriting(before, marks->sets.front());
  Start(0);
  for (int i = 0; i < kDacBlockWords; ++i) ASSERT_EQ(emulator->Eeprom(0)[i] >> 16, file[i] >> 16);
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
}

TEST_F(TrimoutMark, FailedSaveLeavesTheMarkForTheNextStart) {
  PreparePoint();
  while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_DAC1_TABLE, emu::FaultMode::Once));
  toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
  toolkit.ExpectBox("DAC1 EEPROM Calibration Read Failed", IDOK);
  toolkit.ExpectBox(HasSubstr("Unable to save constants"), IDOK);
  ASSERT_TRUE(toolkit.Click(SavePage(), trimout::IDC_SAVE));
  EXPECT_TRUE(Marked());
  Kill();
  Restart();
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
}

}  // namespace
}  // namespace kelm::test
