// Where an automatic run puts its backups: the file the wizard's Backup
// dialog proposes, never one that is there already.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "autocal/BackupName.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::autocal {
namespace {

TEST(BackupName, TheProposedNameInAFolderOfItsOwnNeverOneThatExists) {
  emu::test::TempFolder base;
  const std::string folder = base.Path() + "/backups/cal";
  const std::string proposed = folder + "/board3-outputs-dac1-20261218-220509.cal";
  std::string error;
  // The same proposal goes in on each pass; only the files left by earlier passes change the
  // answer, so the order of these names matters.
  for (const char* expected : {"board3-outputs-dac1-20261218-220509.cal", "board3-outputs-dac1-20261218-220509-2.cal",
                               "board3-outputs-dac1-20261218-220509-3.cal"}) {
    const auto path = NewBackupPath(proposed, "", error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(*path, folder + "/" + expected);
    // Creates the file that makes the next pass move on to the following number.
    std::ofstream(*path) << "taken";
  }
  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits; what is left must give access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder that cannot be made is told.
  EXPECT_FALSE(NewBackupPath(folder + "/board3-outputs-dac1-20261218-220509.cal/x/board3.cal", "", error));
  // The path leads through a regular file written by the loop, so no folder can be made there
  // whatever rights the user has.
  EXPECT_NE(error.find("cannot make the backup folder"), std::string::npos) << error;
}

TEST(BackupName, TheRunsFolderElseTheProposalsElseTheDefault) {
  emu::test::TempFolder base;
  ::setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
  struct Case {
    std::string proposed, folder, expected;
  };
  // The run's folder replaces the proposal's and keeps its file name; a bare name with neither
  // goes below XDG_DATA_HOME, here the temporary folder.
  const Case cases[] = {
      {base.Path() + "/a/board0-inputs-20261218-220509.cal", "", base.Path() + "/a/board0-inputs-20261218-220509.cal"},
      {base.Path() + "/a/board0-inputs-20261218-220509.cal", base.Path() + "/run",
       base.Path() + "/run/board0-inputs-20261218-220509.cal"},
      {"board0-inputs-20261218-220509.cal", "", base.Path() + "/KELM/zov73er/backups/board0-inputs-20261218-220509.cal"},
  };
  for (const Case& c : cases) {
    std::string error;
    // On failure the error text takes the path's place, so a mismatch prints the reason.
    EXPECT_EQ(NewBackupPath(c.proposed, c.folder, error).value_or(error), c.expected) << c.proposed;
  }
}

}  // namespace
}  // namespace kelm::autocal
