// The board's restore-pending mark as the wizard keeps it: set from the first
// measurement until the stored constants are back or replaced, so that a
// Trimin that is killed leaves the next program of the suite to put them back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "common/device/DriverRequests.h"
#include "tests/trimin/TriminFixture.h"

namespace kelm::test {
namespace {

using testing::HasSubstr;

constexpr const char* kBackupQuestion =
    "Warning: Do you want to backup existing\ncalibration constants before continuing?";

class TriminMark : public TriminFixture {
 protected:
  void SetUp() override {
    services.marks = marks.get();
    AddBoard(0, IdealBoard(7303));
    emu::CalibrationWords programmed{};
    for (std::size_t i = 0; i < programmed.size(); ++i)
      programmed[i] = 0x12340000u + static_cast<std::uint32_t>(i * 3);
    ASSERT_TRUE(emulator->SetEeprom(0, programmed));
    ASSERT_TRUE(emulator->SetRam(0, RamOf(programmed)));
    Start(0);
  }
  // The wizard goes before the marks it holds.
  void TearDown() override { dlg.reset(); }

  // On-board RAM as the board applies its stored constants.
  static emu::CalibrationWords RamOf(const emu::CalibrationWords& eeprom) {
    emu::CalibrationWords ram = eeprom;
    for (int i = 0; i < kTableWordCount; ++i) ram[i] = WorkingForm(eeprom[i]);
    return ram;
  }
  bool Marked() {
    std::lock_guard guard(table->mutex);
    return table->boards[0].mark.has_value();
  }
  // Trimin is killed: nothing puts the stored constants back, and the mark
  // stays. In one process the wizard still has to let go of the board, the
  // record and the guard: it leaves through its exit path, having first
  // forgotten the calibration it began, so that the path restores nothing.
  void Kill() {
    dlg->restorePending = 0;
    ASSERT_TRUE(Click(IDOK));
    toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
    ASSERT_TRUE(Marked());
  }

  std::shared_ptr<MemoryMarkTable> table = std::make_shared<MemoryMarkTable>();
  std::unique_ptr<MemoryBoardMarks> marks = std::make_unique<MemoryBoardMarks>(table);
};

TEST_F(TriminMark, SetByTheFirstMeasurementAndGoneWithExitOrSave) {
  EXPECT_FALSE(Marked());
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  Calibrate();
  EXPECT_TRUE(Marked());
  ASSERT_TRUE(Click(IDOK));  // after the live worker's block
  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_FALSE(Marked()) << "the exit path has put the stored constants back";

  Start(0);
  CalibrateAll();
  EXPECT_TRUE(Marked());
  toolkit.ExpectBox(kBackupQuestion, IDNO);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_EQ(dlg->page, 0);
  EXPECT_FALSE(Marked()) << "RAM holds what was just stored";
}

TEST_F(TriminMark, KilledDuringACalibrationTheNextStartPutsTheStoredConstantsBackAndSaysSoOnce) {
  const emu::CalibrationWords stored = emulator->Eeprom(0);
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  Calibrate();
  ASSERT_NE(emulator->Ram(0), RamOf(stored)) << "the working correction is neutral";
  Kill();

  Start(0);
  EXPECT_EQ(emulator->Ram(0), RamOf(stored));
  EXPECT_EQ(emulator->Eeprom(0), stored);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_THAT(toolkit.Boxes()[0].text, HasSubstr("board 0"));
  EXPECT_EQ(dlg->page, 0) << "the wizard goes on as after any start";
  EXPECT_FALSE(Marked());
  ASSERT_TRUE(Click(IDOK));
  Start(0);
  EXPECT_EQ(toolkit.BoxCount(), 1u);
}

TEST_F(TriminMark, SaveWhoseSecondBlockFailedLeavesTheMarkForTheNextStart) {
  CalibrateAll();
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_WRITE_GAIN_OFFSETS, emu::FaultMode::Once));
  toolkit.ExpectBox(kBackupQuestion, IDNO);
  toolkit.ExpectBox("ADC EEPROM Calibration Write Failed", IDOK);
  toolkit.ExpectBox(HasSubstr("Unable to save constants"), IDOK);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_TRUE(Marked());
  Kill();
  Start(0);
  EXPECT_EQ(emulator->Ram(0), RamOf(emulator->Eeprom(0)));
}

}  // namespace
}  // namespace kelm::test
