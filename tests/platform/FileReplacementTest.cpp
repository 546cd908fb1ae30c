/*
 * Checks that new contents are written to a temporary file in the target's folder and reach the
 * target only at the commit, and that an object destroyed without a commit leaves nothing behind.
 */
#include "platform/FileReplacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Entries(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(FileReplacement, TargetChangesOnlyAtTheCommitAndNothingElseStays) {
  for (bool durable : {false, true}) {
    test::TempDir dir;
    const std::string target = dir.File("t");
    // The unnamed stream is destroyed at the end of this statement, so "old" is on file before the
    // replacement starts.
    std::ofstream(target) << "old";
    FileReplacement file(target);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(Entries(dir.Path()), 2) << "the temporary file sits beside the target";
    ASSERT_TRUE(file.Commit(durable));
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Entries(dir.Path()), 1);
  }
}

TEST(FileReplacement, GivenUpReplacementRemovesItsTemporaryFile) {
  test::TempDir dir;
  { FileReplacement file(dir.File("t")); ASSERT_TRUE(file.IsOpen()); }
  // The block above has ended, so the destructor has run. No target existed before, hence 0
  // entries and not 1.
  EXPECT_EQ(Entries(dir.Path()), 0);
}

}  // namespace
}  // namespace kelm
