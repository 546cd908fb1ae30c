// The save's backup question answered through the Calibration menu's own
// Backup, on a real file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/device/DiskFull.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimin/TriminFixture.h"

namespace kelm::test {
namespace {

// Used both to script the box and to count it, so it must match the program's text exactly, line
// break included.
constexpr const char* kBackupQuestion =
    "Warning: Do you want to backup existing\ncalibration constants before continuing?";

// Starts each test on the results page with every point of the range measured, so that one click
// on Calibrate begins the save. The EEPROM is seeded first, and that seed is what a backup and a
// save are judged against.
class TriminBackup : public TriminFixture {
 protected:
  void SetUp() override {
    services.makeMenu = nullptr;  // the menu object the program makes
    AddBoard(0, IdealBoard(7303));
    // Every word gets its own value, word 1 being 5A000007, so a skipped or swapped word shows in
    // the file.
    for (std::size_t i = 0; i < stored.size(); ++i)
      stored[i] = 0x5A000000u + static_cast<std::uint32_t>(i * 7);
    ASSERT_TRUE(emulator->SetEeprom(0, stored));
    Start(0);
    CalibrateAll();
  }
  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(Path(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Questions() const {
    int n = 0;
    for (const RecordedBox& box : toolkit.Boxes()) n += box.text == kBackupQuestion;
    return n;
  }
  // A single word that differs from the seed counts as a save.
  bool Saved() { return emulator->Eeprom(0) != stored; }

  emu::CalibrationWords stored{};
  emu::test::TempFolder folder;
};

TEST_F(TriminBackup, YesWritesTheStoredConstantsAndTheSaveGoesOn) {
  toolkit.ExpectBox(kBackupQuestion, IDYES);
  toolkit.ExpectFileDialog(Path("before.cal"));
  ASSERT_TRUE(Click(IDC_CALIBRATE));

  const std::vector<std::string> lines = Lines("before.cal");
  // 768 table words and 8 gain offsets, one to a line. A wrong count stops the test before the
  // loop can index past the seed.
  ASSERT_EQ(lines.size(), 776u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(stored[i]));
    // Compared with the seed, not the EEPROM as it is now, which the save has already changed.
    ASSERT_EQ(lines[i], expected) << "line " << i;
  }
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(dlg->backupDone, 1);
  EXPECT_TRUE(Saved());
  EXPECT_EQ(dlg->page, 0);
  EXPECT_EQ(profile.GetProfileString("Files", "CalArraySave", ""), Path("before.cal"));
}

// A file that cannot be created, or one that was cut short, is no backup:
// the question comes again.
TEST_F(TriminBackup, BackupThatWasNotWrittenAsksAgain) {
  struct Failure {
    std::string path, message;
  };
  const std::vector<Failure> failing = {{Path("missing/before.cal"), "Cannot Create File File"},
                                        {Path("full.cal"), "Error Writing File"}};
  // One click runs through all of these answers in order. Cancel must come last, as it ends the
  // asking: two failures make three questions.
  for (const Failure& f : failing) {
    toolkit.ExpectBox(kBackupQuestion, IDYES);
    toolkit.ExpectFileDialog(f.path);
    toolkit.ExpectBox(f.message, IDOK);
  }
  toolkit.ExpectBox(kBackupQuestion, IDCANCEL);
  {
    DiskFull full(100);
    ASSERT_TRUE(Click(IDC_CALIBRATE));
  }

  EXPECT_EQ(Questions(), static_cast<int>(failing.size()) + 1);
  EXPECT_FALSE(Saved());
  EXPECT_EQ(dlg->backupDone, 0);
  // Still the results page that SetUp ended on.
  EXPECT_EQ(dlg->page, 4);
  EXPECT_EQ(dlg->restorePending, 1);
}

}  // namespace
}  // namespace kelm::test
