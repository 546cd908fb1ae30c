// The main every test program shares gives it folders of its own, whatever
// the caller set: CTest runs this one with the XDG variables pointing at
// folders a test must never touch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace kelm::test {
namespace {

TEST(PrivateFolders, EveryXdgFolderIsAFreshPrivateFolderOfThisProcess) {
  std::set<std::filesystem::path> parents;
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    SCOPED_TRACE(name);
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr);
    const std::filesystem::path folder(value);
    EXPECT_THAT(folder.string(), testing::Not(testing::StartsWith("/caller/"))) << "the caller's folder stayed";
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    struct stat info {};
    ASSERT_EQ(::stat(value, &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, ::getuid());
    parents.insert(folder.parent_path());
  }
  // All five in one folder made for this process alone.
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_THAT(parents.begin()->filename().string(), testing::StartsWith("kelm-test-"));
}

}  // namespace
}  // namespace kelm::test
