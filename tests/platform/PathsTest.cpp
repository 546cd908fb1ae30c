/*
 * Checks how folders are chosen from environment variables, with fallbacks under the home folder
 * or /tmp, and how folders and file names are made from them. Each test sets the variables it
 * depends on through ScopedEnv objects, whose blocks end before the same variable is given another
 * value.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Paths, XdgFoldersFollowTheirVariablesElseHome) {
  ScopedEnv home("HOME", "/home/operator");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    ScopedEnv state("XDG_STATE_HOME", "/state");
    EXPECT_EQ(ConfigHome(), "/cfg");
    EXPECT_EQ(DataHome(), "/data");
    EXPECT_EQ(StateHome(), "/state");
  }
  // Unset, empty and relative values are all ignored.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", "");
  ScopedEnv state("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(ConfigHome(), "/home/operator/.config");
  EXPECT_EQ(DataHome(), "/home/operator/.local/share");
  EXPECT_EQ(StateHome(), "/home/operator/.local/state");
}

// An override is the complete folder: nothing like "KELM/zov73er" is appended to it. Without one,
// diagnostics go under the data folder and the emulator's files under the state folder.
TEST(Paths, SuiteFoldersHaveTheirOwnOverrides) {
  ScopedEnv data("XDG_DATA_HOME", "/data");
  ScopedEnv state("XDG_STATE_HOME", "/state");
  {
    ScopedEnv diagnostics("ZOV73ER_DIAGNOSTICS_DIR", std::nullopt);
    ScopedEnv emulator("ZOV73ER_EMULATOR_DIR", std::nullopt);
    EXPECT_EQ(DiagnosticsDir(), "/data/KELM/zov73er/Diagnostics");
    EXPECT_EQ(EmulatorDir(), "/state/KELM/zov73er");
  }
  ScopedEnv diagnostics("ZOV73ER_DIAGNOSTICS_DIR", "/bench/con");
  ScopedEnv emulator("ZOV73ER_EMULATOR_DIR", "/bench/boards");
  EXPECT_EQ(DiagnosticsDir(), "/bench/con");
  EXPECT_EQ(EmulatorDir(), "/bench/boards");
}

TEST(Paths, RuntimeFolderFallsBackToAPrivateFolderUnderTmp) {
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(RuntimeDir(), "/run/user/1000");
  }
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const std::string folder = RuntimeDir();
  EXPECT_EQ(folder, "/tmp/kelm-" + std::to_string(getuid()));
  struct stat st {};
  // With lstat a symlink planted under this predictable name would fail the folder check below.
  // Mode and owner matter because other users can write to /tmp too.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

TEST(Paths, MakeDirectoriesCreatesParentsWithTheMode) {
  TempDir dir;
  const std::string nested = dir.File("a/b/c");
  ASSERT_TRUE(MakeDirectories(nested, 0700));
  EXPECT_TRUE(MakeDirectories(nested)) << "an existing folder is fine";
  struct stat st {};
  // Looks at the parent "a/b" and not at "c", since the mode must also apply to folders made on
  // the way.
  ASSERT_EQ(stat(dir.File("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::ofstream(dir.File("file")) << "x";
  EXPECT_FALSE(MakeDirectories(dir.File("file")));
  // A plain file in the middle of the path cannot be passed through, so this fails like the file
  // itself.
  EXPECT_FALSE(MakeDirectories(dir.File("file/below")));
  EXPECT_FALSE(MakeDirectories(""));
}

// Bytes that are unfit for a file name become % and two hex digits: tab, byte 9, gives %09. The %
// itself becomes %25, so an escaped name cannot coincide with one that contains "%09" literally. A
// dot is escaped only at the start, so "a.b-c" stays as it is.
TEST(Paths, FileInFolderKeepsEveryNameOneFile) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"KELM_CALIBRATION", "/run/KELM_CALIBRATION.lock"},
      {"_Kelm Shared Info_", "/run/_Kelm Shared Info_.lock"},
      {"a\tb\nc", "/run/a%09b%0Ac.lock"},
      {"../up", "/run/%2E.%2Fup.lock"},
      {".", "/run/%2E.lock"},
      {"a.b-c", "/run/a.b-c.lock"},
      {"\xff%", "/run/%FF%25.lock"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileInFolder("/run", c.name, ".lock"), c.expected) << c.name;
  }
  // Without a folder the result is empty; plain joining would give "/KELM_CALIBRATION.lock", a
  // file in the root folder.
  EXPECT_EQ(FileInFolder("", "KELM_CALIBRATION", ".lock"), "");
}

}  // namespace
}  // namespace kelm
