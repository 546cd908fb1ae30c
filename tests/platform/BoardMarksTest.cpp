/*
 * Checks how a mark set for a board passes from one holder to the next, with the same protocol run
 * on files and on a table in memory. Hold returns the mark only when its earlier holders are gone,
 * and nullopt otherwise; Set stores or replaces it, Clear removes it, and Release ends the holding
 * but leaves the mark. Cases for files alone add a killed process and paths that hold something
 * unexpected.
 */
#include "platform/BoardMarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ChildProcess;
using test::TempDir;

const MarkPayload kPayload{1, 2, 3, 250};

// Both implementations keep one protocol; each "program" has its own object.
class BoardMarksProtocol : public testing::TestWithParam<bool> {
 protected:
  // Each call makes a separate object. Only the folder or the table is shared, so that is the way
  // one "program" learns of another.
  std::unique_ptr<IBoardMarks> Program() {
    if (GetParam()) return std::make_unique<FileBoardMarks>(dir_.Path());
    return std::make_unique<MemoryBoardMarks>(table_);
  }

  TempDir dir_;
  std::shared_ptr<MemoryMarkTable> table_ = std::make_shared<MemoryMarkTable>();
};

TEST_P(BoardMarksProtocol, MarkGoesToTheNextHolderOnlyOnceEveryEarlierOneIsGone) {
  auto first = Program();
  EXPECT_EQ(first->Hold(3), std::nullopt) << "no mark yet";
  ASSERT_TRUE(first->Set(3, kPayload));

  auto second = Program();
  EXPECT_EQ(second->Hold(3), std::nullopt) << "the first holder still lives";
  // The second object lives until the end of the test, so it must let go here, or it would still
  // count as an earlier holder when the third one asks.
  second->Release(3);
  EXPECT_EQ(Program()->Hold(4), std::nullopt) << "another board has its own mark";

  first.reset();  // ends without clearing, as a killed program would
  auto third = Program();
  EXPECT_EQ(third->Hold(3), kPayload);
  third->Clear(3);
  third->Release(3);
  EXPECT_EQ(Program()->Hold(3), std::nullopt) << "a cleared mark is gone";
}

TEST_P(BoardMarksProtocol, EmptyMarkIsStillAMarkAndSettingReplacesIt) {
  auto first = Program();
  first->Hold(0);
  ASSERT_TRUE(first->Set(0, kPayload));
  ASSERT_TRUE(first->Set(0, {}));
  first->Release(0);
  // An empty payload differs from nullopt: the board was marked, though the mark says nothing
  // more.
  EXPECT_EQ(Program()->Hold(0), MarkPayload{});
}

INSTANTIATE_TEST_SUITE_P(Implementations, BoardMarksProtocol, testing::Bool(),
                         [](const auto& info) { return info.param ? "Files" : "Memory"; });

TEST(FileBoardMarks, KilledHolderLeavesItsMarkToTheNextProgram) {
  TempDir dir;
  ChildProcess program([&] {
    // Static, so that it outlives the lambda; a local object would be destroyed at the return, and
    // the child must hold board 7 until it is killed.
    static FileBoardMarks marks(dir.Path());
    marks.Hold(7);
    return marks.Set(7, kPayload);
  });
  ASSERT_TRUE(program.Succeeded());
  FileBoardMarks next(dir.Path());
  EXPECT_EQ(next.Hold(7), std::nullopt) << "the holder still runs";
  next.Release(7);

  program.Kill();
  EXPECT_EQ(next.Hold(7), kPayload);
  struct stat st {};
  ASSERT_EQ(stat(next.MarkPath(7).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the runtime folder's files are the user's alone";
}

TEST(FileBoardMarks, MarkThatIsNoPlainFileCountsAsAMarkWithoutContents) {
  TempDir dir;
  FileBoardMarks marks(dir.Path());
  ASSERT_EQ(symlink("/etc/passwd", marks.MarkPath(1).c_str()), 0);
  EXPECT_EQ(marks.Hold(1), std::nullopt) << "a symlink is never followed";
  std::ofstream(marks.MarkPath(2)) << std::string(100 * 1024, 'x');
  EXPECT_EQ(marks.Hold(2), MarkPayload{}) << "an oversized file is no payload of ours";
}

}  // namespace
}  // namespace kelm
