// Where an automatic run puts its backups: a new file named for the board
// and the time, never one that is there already.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "autocal/BackupName.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::autocal {
namespace {

// Asks three times with the same board and time, so that only the files already in the folder can
// make the names differ.
TEST(BackupName, ANewDatedFileInAFolderOfItsOwnNeverOneThatExists) {
  emu::test::TempFolder base;
  const std::string folder = base.Path() + "/backups/cal";
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 18;
  local.tm_hour = 22;
  local.tm_min = 5;
  local.tm_sec = 9;
  // Lets mktime work out whether summer time applies, so the local time in the expected names,
  // 22:05:09, holds in whatever zone the test runs.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  std::string error;
  for (const char* expected : {"board3-20261218-220509.cal", "board3-20261218-220509-2.cal",
                               "board3-20261218-220509-3.cal"}) {
    const auto path = NewBackupPath(folder, 3, when, error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(*path, folder + "/" + expected);
    // Creating the file takes the name, which pushes the next call on to "-2" and then "-3".
    std::ofstream(*path) << "taken";
  }
  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder that cannot be made is told.
  EXPECT_FALSE(NewBackupPath(folder + "/board3-20261218-220509.cal/x", 3, when, error));
  // The path asked for runs through a backup made in the loop, a plain file, so no folder can be
  // created beneath it.
  EXPECT_NE(error.find("cannot make the backup folder"), std::string::npos) << error;
}

TEST(BackupName, TheDialogsFolderWhenItExistsElseTheRunsOwn) {
  emu::test::TempFolder base;
  struct Case {
    std::string initialName, fallback, expected;
  };
  // In turn: a name whose folder exists, one whose folder is missing, and one without a folder.
  const Case cases[] = {
      {base.Path() + "/73PciADCal.cal", "/fallback", base.Path()},
      {base.Path() + "/missing/73PciADCal.cal", "/fallback", "/fallback"},
      {"73PciADCal.cal", "/fallback", "/fallback"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupFolder(c.initialName, c.fallback), c.expected) << c.initialName;
  ::setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
  // XDG_DATA_HOME points into the temporary folder here and stays set for the rest of the process.
  EXPECT_EQ(BackupFolder("73PciADCal.cal", ""), base.Path() + "/KELM/zov73er/backups");
}

}  // namespace
}  // namespace kelm::autocal
