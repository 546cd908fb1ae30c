// Where the backups go, as the bench settings file says.

#include "records/BackupFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelm::records {
namespace {

// Sets the two environment variables first, since the default folder and a leading ~/ are resolved
// from them, then runs each ini text through LoadBackupFolder and expects either a folder or a
// refusal whose message names the file and the key.
TEST(BackupFolder, TheSettingAnAbsoluteOrHomeFolderElseTheDefaultARelativeOneRefused) {
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("HOME", "/home/tech", 1);
  const std::string path = "/cfg/bench.ini";
  struct Case {
    const char* file;  // nullptr: no file
    const char* folder;  // nullptr: refused
  };
  // Only ~/ stands for the home folder: ~/cal/backups becomes /home/tech/cal/backups, while
  // ~tech/backups is refused just as the relative backups is.
  const Case cases[] = {
      {nullptr, "/data/KELM/zov73er/backups"},
      {"[Tolerances]\nOutput=2\n", "/data/KELM/zov73er/backups"},
      {"[Backups]\nFolder=\n", "/data/KELM/zov73er/backups"},
      {"[Backups]\nFolder=/bench/cal\n", "/bench/cal"},
      {"[backups]\nfolder=~/cal/backups\n", "/home/tech/cal/backups"},
      {"[Backups]\nFolder=backups\n", nullptr},
      {"[Backups]\nFolder=~tech/backups\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    MemoryIniReader reader;
    if (c.file != nullptr) reader.SetFile(path, c.file);
    std::string error;
    const std::optional<std::string> folder = LoadBackupFolder(reader, path, error);
    if (c.folder != nullptr) {
      // An empty optional equals no string, so an unexpected refusal fails here too and prints its
      // reason.
      EXPECT_EQ(folder, c.folder) << error;
    } else {
      EXPECT_FALSE(folder);
      EXPECT_NE(error.find("/cfg/bench.ini: [Backups] Folder"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace kelm::records
