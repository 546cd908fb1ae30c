// Where a report may go and how its files replace what was there: every
// name that is no plain file in a folder that takes one is refused before
// any work, and a written file is whole or absent, never written through a
// link.

#include "gui/report/ReportFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/emulator/TempFolder.h"

namespace kelm::report {
namespace {

using testing::HasSubstr;

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportFiles : public testing::Test {
 protected:
  std::string At(const std::string& name) const { return folder.Path() + "/" + name; }
  // Nothing but the named files: no temporary left behind.
  std::vector<std::string> Names() const { return folder.Names(); }
  emu::test::TempFolder folder;
};

TEST_F(ReportFiles, RefusesEveryNameThatIsNoPlainFileInAWritableFolder) {
  std::filesystem::create_directories(At("a-folder.pdf"));
  ASSERT_EQ(::mkfifo(At("pipe.pdf").c_str(), 0600), 0);
  std::ofstream(At("target.pdf")) << "someone else's";
  std::filesystem::create_symlink(At("target.pdf"), At("link.pdf"));
  std::ofstream(At("plain")) << "a file, not a folder";
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {At("missing/board0.pdf"), "missing: No such file or directory"},
      {At("plain/board0.pdf"), "plain is not a folder"},
      {At("a-folder.pdf"), "a-folder.pdf is a folder"},
      {At("pipe.pdf"), "pipe.pdf is a FIFO"},
      {At("link.pdf"), "link.pdf is a symbolic link"},
  };
  for (const auto& c : cases) EXPECT_THAT(ReportFileProblem(c.path), HasSubstr(c.says)) << c.path;
  EXPECT_EQ(Contents(At("target.pdf")), "someone else's");
}

TEST_F(ReportFiles, AFolderThatTakesNoNewFileIsRefused) {
  const std::string locked = At("locked");
  std::filesystem::create_directories(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  // A user with every right (root) writes there all the same: then there is
  // no such folder to test with.
  if (::access(locked.c_str(), W_OK) == 0) {
    ::chmod(locked.c_str(), 0700);
    GTEST_SKIP() << "this user may write into a folder of mode 0500 (root): nothing to refuse";
  }
  EXPECT_THAT(ReportFileProblem(locked + "/board0.pdf"), HasSubstr("Permission denied"));
  ::chmod(locked.c_str(), 0700);
}

TEST_F(ReportFiles, ANewNameOrAPlainFileCanBeWrittenAndTheCheckLeavesNothing) {
  std::ofstream(At("old.html")) << "old";
  EXPECT_EQ(ReportFileProblem(At("new.pdf")), "");
  EXPECT_EQ(ReportFileProblem(At("old.html")), "");
  EXPECT_TRUE(PlainFileExists(At("old.html")));
  EXPECT_FALSE(PlainFileExists(At("new.pdf")));
  EXPECT_EQ(Names(), std::vector<std::string>{"old.html"});
}

TEST_F(ReportFiles, AFileIsReplacedWholeAndALinkIsReplacedNotFollowed) {
  std::string error;
  std::ofstream(At("board0.html")) << "the old report, longer than the new one";
  ASSERT_TRUE(ReplaceFile(At("board0.html"), "new", error)) << error;
  EXPECT_EQ(Contents(At("board0.html")), "new");

  // A link put at the name after the check: the name gets the report, the
  // file it pointed to keeps what it held.
  std::ofstream(At("elsewhere")) << "keep me";
  std::filesystem::create_symlink(At("elsewhere"), At("board0.pdf"));
  ASSERT_TRUE(ReplaceFile(At("board0.pdf"), "%PDF", error)) << error;
  EXPECT_FALSE(std::filesystem::is_symlink(At("board0.pdf")));
  EXPECT_EQ(Contents(At("board0.pdf")), "%PDF");
  EXPECT_EQ(Contents(At("elsewhere")), "keep me");
  EXPECT_EQ(Names(), (std::vector<std::string>{"board0.html", "board0.pdf", "elsewhere"}));

  // A name that cannot be replaced leaves no temporary behind.
  std::filesystem::create_directories(At("board1.pdf/inside"));
  EXPECT_FALSE(ReplaceFile(At("board1.pdf"), "%PDF", error));
  EXPECT_THAT(error, HasSubstr("board1.pdf"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"board0.html", "board0.pdf", "board1.pdf", "elsewhere"}));
}

}  // namespace
}  // namespace kelm::report
