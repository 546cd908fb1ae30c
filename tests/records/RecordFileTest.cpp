// The record file as programs leave it: appends from several writers, a line
// torn by a crash, a writer killed at any moment.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/RecordFile.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records {
namespace {

using test::FullRecord;

class RecordFileTest : public testing::Test {
 protected:
  CalibrationRecord Numbered(int n) {
    CalibrationRecord r = FullRecord();
    r.run = "run-" + std::to_string(n);
    r.time.unixSeconds += n;
    return r;
  }
  void Append(const CalibrationRecord& r) {
    std::string error;
    ASSERT_TRUE(AppendRecord(path, r, error)) << error;
  }

  emu::test::TempFolder dir;
  // A folder that does not exist yet: the first append makes it.
  std::string path = RecordFilePath(dir.Path() + "/KELM/zov73er/records", 3);
};

TEST_F(RecordFileTest, AppendsReadBackInOrder) {
  EXPECT_TRUE(ReadRecords(path).records.empty());
  Append(Numbered(1));
  Append(Numbered(2));
  const RecordLog log = ReadRecords(path);
  EXPECT_TRUE(log.warnings.empty());
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0], Numbered(1));
  EXPECT_EQ(log.records[1], Numbered(2));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RecordFileTest, ATornLastLineIsSkippedAndTheNextRecordStillReads) {
  Append(Numbered(1));
  Append(Numbered(2));
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - 40);  // the second line cut short

  RecordLog log = ReadRecords(path);
  ASSERT_EQ(log.records.size(), 1u);
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_NE(log.warnings[0].find(":2: "), std::string::npos) << log.warnings[0];

  Append(Numbered(3));
  log = ReadRecords(path);
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[1], Numbered(3));
  EXPECT_EQ(log.warnings.size(), 1u);
}

TEST_F(RecordFileTest, AWriterKilledAtAnyMomentLeavesAReadableFile) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 0;; ++n) {
        std::string error;
        if (!AppendRecord(path, Numbered(n), error)) ::_exit(1);
      }
    }
    // Let it write a few records, then kill it wherever it is.
    while (!std::filesystem::exists(path) || std::filesystem::file_size(path) < 4096u * (attempt + 1))
      ::sched_yield();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  Append(Numbered(-1));
  // A kill can still cut the one write in flight short (a fatal signal ends a write to a
  // regular file between pages): that line, and only that one, is skipped with a warning.
  const RecordLog log = ReadRecords(path);
  EXPECT_LE(log.warnings.size(), 20u);
  for (const std::string& warning : log.warnings)
    EXPECT_NE(warning.find("not a whole record"), std::string::npos) << warning;
  ASSERT_GT(log.records.size(), 20u);
  EXPECT_EQ(log.records.back(), Numbered(-1));
}

TEST_F(RecordFileTest, AppendFailsWithAReasonWhereTheFileCannotBe) {
  std::filesystem::create_directories(path);  // a folder where the file should be
  std::string error;
  EXPECT_FALSE(AppendRecord(path, Numbered(1), error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(RecordRuns, ALaterRecordOfARunStandsForItsEarlierOnes) {
  CalibrationRecord saved = FullRecord();
  saved.ranges[0].asLeft.clear();
  CalibrationRecord other = FullRecord();
  other.run = "other";
  const CalibrationRecord verified = FullRecord();
  const auto runs = LatestOfEachRun({saved, other, verified});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], verified);
  EXPECT_EQ(runs[1], other);
}

}  // namespace
}  // namespace kelm::records
