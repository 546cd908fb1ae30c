// Programs in separate processes sharing the real named record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "tests/common/board/BoardMenuFixture.h"

namespace kelm::test {
namespace {

constexpr const char* kConFile = "/etc/boards.con";
constexpr const char* kBoards =
    "[Board0]\nBoardName=Pci7301MF\n[Board1]\nBoardName=Pci7301MF\n[Board2]\nBoardName=Pci7302MF\n";

// What a program in the child process saw after starting.
struct ChildView {
  int boardIndex;
  int userCount;
  char conFile[64];
};

class BoardMenuProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lockDir_ = std::filesystem::temp_directory_path() /
               ("kelm-board-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(lockDir_);
    record_ = "_Kelm Shared Info_ test " + std::to_string(::getpid());
  }
  void TearDown() override { std::filesystem::remove_all(lockDir_); }

  // A bench whose programs share the real record file in the test's runtime
  // folder.
  std::unique_ptr<Bench> MakeBench() {
    auto bench = std::make_unique<Bench>();
    bench->sharedMemory = std::make_unique<PosixSharedMemory>(lockDir_.string());
    bench->recordName = record_;
    bench->files.SetFile(kConFile, kBoards);
    return bench;
  }

  // Forks a program that starts, reports what it saw, then waits for a byte
  // on `hold` before it stops normally (or is killed meanwhile).
  pid_t StartChild(int report, int hold) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto bench = MakeBench();
    Program program(*bench);
    program.profile.Set("Vemko", "ConFile", kConFile);
    CBrdMenu& menu = program.Start();
    ChildView view{menu.m_boardIndex, menu.Shared().userCount, {}};
    std::snprintf(view.conFile, sizeof view.conFile, "%s", menu.m_conFile.c_str());
    const bool written = ::write(report, &view, sizeof view) == sizeof view;
    char byte;
    if (::read(hold, &byte, 1) != 1) ::_exit(2);
    program.Stop();
    ::_exit(written ? 0 : 1);
  }

  std::filesystem::path lockDir_;
  std::string record_;
};

TEST_F(BoardMenuProcessTest, SecondProcessTakesTheFileAndAFreeBoardAndCountsBack) {
  auto bench = MakeBench();
  Program first(*bench);
  first.profile.Set("Vemko", "ConFile", kConFile);
  CBrdMenu& menu = first.Start();
  ASSERT_EQ(menu.Shared().userCount, 1);

  std::array<int, 2> report{}, hold{};
  ASSERT_EQ(::pipe(report.data()), 0);
  ASSERT_EQ(::pipe(hold.data()), 0);
  const pid_t child = StartChild(report[1], hold[0]);
  ChildView view{};
  ASSERT_EQ(::read(report[0], &view, sizeof view), static_cast<ssize_t>(sizeof view));
  EXPECT_EQ(view.boardIndex, 1);
  EXPECT_EQ(view.userCount, 2);
  EXPECT_STREQ(view.conFile, kConFile);
  EXPECT_EQ(menu.Shared().boardInUse[1], 1);

  ASSERT_EQ(::write(hold[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(menu.Shared().userCount, 1);
  EXPECT_EQ(menu.Shared().boardInUse[1], 0);
  for (int fd : {report[0], report[1], hold[0], hold[1]}) ::close(fd);
}

TEST_F(BoardMenuProcessTest, KilledProgramDoesNotOutliveTheRecord) {
  std::array<int, 2> report{}, hold{};
  ASSERT_EQ(::pipe(report.data()), 0);
  ASSERT_EQ(::pipe(hold.data()), 0);
  const pid_t child = StartChild(report[1], hold[0]);
  ChildView view{};
  ASSERT_EQ(::read(report[0], &view, sizeof view), static_cast<ssize_t>(sizeof view));
  ASSERT_EQ(view.boardIndex, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // The killed program left its board marked and its count in; the next
  // program, alone now, starts from a fresh record all the same.
  auto bench = MakeBench();
  Program next(*bench);
  CBrdMenu& menu = next.Start();
  EXPECT_EQ(menu.Shared().userCount, 1);
  EXPECT_EQ(menu.Shared().boardInUse[0], 0);
  EXPECT_EQ(ReadConFile(menu.Shared()), "");
  for (int fd : {report[0], report[1], hold[0], hold[1]}) ::close(fd);
}

}  // namespace
}  // namespace kelm::test
