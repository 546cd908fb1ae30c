// JSON Lines records of earlier versions taken into the store once: each
// run once, a torn line reported, files that are not plain files of ours
// refused before a byte is read.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/RecordFile.h"
#include "records/RecordImport.h"
#include "tests/records/RecordSamples.h"
#include "tests/records/TempStore.h"

namespace kelm::records {
namespace {

using testing::HasSubstr;

// Both tests work on this pair: a temporary store, and a folder inside it for the old JSON Lines
// files that ImportLegacyFolder reads.
class RecordImportTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(legacy); }
  // A run's save and then its as-left points, as earlier versions wrote them.
  void WriteRun(int board, const std::string& run) {
    // Both lines carry the same run id and go to the same board's file, first without as-left
    // points and then with them, so two calls for one board leave four lines.
    CalibrationRecord saved = test::FullRecord();
    saved.run = run;
    saved.boardIndex = board;
    saved.ranges[0].asLeft.clear();
    CalibrationRecord whole = saved;
    whole.ranges[0].asLeft = test::FullRecord().ranges[0].asLeft;
    std::string error;
    // ASSERT_TRUE returns from WriteRun only; the calling test carries on with the failure
    // recorded.
    for (const CalibrationRecord& r : {saved, whole})
      ASSERT_TRUE(AppendRecord(RecordFilePath(legacy, board), r, error)) << error;
  }

  test::TempStore store;
  // Initialised from store.Folder(), so it has to stay declared after store: members are built in
  // the order of their declaration.
  std::string legacy = store.Folder() + "/records";
};

TEST_F(RecordImportTest, EachRunArrivesOnceAndTheFilesAreSetAside) {
  WriteRun(0, "run-a");
  WriteRun(0, "run-b");
  WriteRun(1, "run-c");
  std::ofstream(RecordFilePath(legacy, 0), std::ios::app) << "{\"run\":\"torn\",\"kind\n";
  std::ofstream(legacy + "/notes.jsonl") << "not a board's\n";

  const std::vector<std::string> warnings = ImportLegacyFolder(*store, legacy);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("board0.jsonl:5: not a whole record, skipped"));
  const std::vector<CalibrationRecord> board0 = store.Runs(0);
  ASSERT_EQ(board0.size(), 2u);
  EXPECT_EQ(board0[0].run, "run-a");
  EXPECT_EQ(board0[1].run, "run-b");
  EXPECT_TRUE(Passed(board0[1])) << "the later line of a run stands for it";
  EXPECT_EQ(store.Runs(1).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(RecordFilePath(legacy, 0) + ".imported"));
  EXPECT_FALSE(std::filesystem::exists(RecordFilePath(legacy, 0)));
  EXPECT_TRUE(std::filesystem::exists(legacy + "/notes.jsonl"));

  // The next start finds nothing more to take; a file taken in by hand
  // twice changes nothing either.
  EXPECT_TRUE(ImportLegacyFolder(*store, legacy).empty());
  // The torn line is still in the set-aside file, and the import still reports success.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(ImportJsonLines(*store, RecordFilePath(legacy, 0) + ".imported").imported);
  EXPECT_EQ(store.Runs(0).size(), 2u);
}

TEST_F(RecordImportTest, FilesThatAreNotPlainFilesOfOursAreRefusedUnread) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"symlink to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "Too many levels of symbolic links"},
      {"writable by others",
       [](const std::string& p) {
         // The content is a good record, so only the file's mode can be the reason for the
         // refusal. The chmod comes after the write because the umask would have masked the bits
         // at creation.
         std::ofstream(p) << ToJsonLine(test::FullRecord()) << "\n";
         ::chmod(p.c_str(), 0666);
       },
       "others may write to it"},
  };
  for (const Case& c : cases) {
    const std::string path = RecordFilePath(legacy, 7);
    // Each case leaves its file in place at this same path, so it must go before the next is made.
    // On a symlink, remove takes the link and not its target.
    std::filesystem::remove(path);
    c.make(path);
    const std::vector<std::string> warnings = ImportLegacyFolder(*store, legacy);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_THAT(warnings[0], HasSubstr(c.why)) << c.name;
    // symlink_status looks at the link itself and does not follow it to /dev/zero.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.name << ": left in place";
    EXPECT_TRUE(store.Runs(7).empty()) << c.name;
  }
}

}  // namespace
}  // namespace kelm::records
