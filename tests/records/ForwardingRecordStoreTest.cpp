// A bench's records forwarded to a lab's server (here a database file of
// its own that can be made unreachable): certificate numbers come from the
// server alone, so that benches sharing it never repeat one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/ForwardingRecordStore.h"
#include "records/SqliteRecordStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records {
namespace {

using testing::HasSubstr;

class ForwardingStoreTest : public testing::Test {
 protected:
  // A bench of its own: its database in the test's folder, the server
  // reached while `serverUp` holds.
  std::unique_ptr<ForwardingRecordStore> Bench(const std::string& name) {
    std::string error;
    auto local = OpenSqliteRecords(dir.Path() + "/" + name + ".sqlite", error);
    EXPECT_TRUE(local) << error;
    return std::make_unique<ForwardingRecordStore>(
        [this](std::string& why) -> std::unique_ptr<IRecordStore> {
          if (!serverUp) {
            why = "connection refused";
            return nullptr;
          }
          return OpenSqliteRecords(dir.Path() + "/server.sqlite", why);
        },
        std::move(local));
  }
  static CalibrationRecord Run(const char* name) {
    CalibrationRecord r = test::FullRecord();
    r.run = name;
    return r;
  }

  emu::test::TempFolder dir;
  bool serverUp = false;
};

TEST_F(ForwardingStoreTest, OnlyTheServerIssuesNumbersAndARunReportedWhileItIsDownGetsOneLater) {
  auto bench = Bench("bench-1");
  std::string error, number = "stale";
  ASSERT_TRUE(bench->Put(Run("run-1"), true, error)) << error;
  EXPECT_FALSE(bench->Certify({"run-1"}, "KL-", number, error));
  EXPECT_EQ(number, "");
  EXPECT_THAT(error, HasSubstr("not reached (connection refused)"));
  EXPECT_EQ(bench->Run("run-1")->certificateNumber, "") << "the bench numbers nothing of its own";

  serverUp = true;
  ASSERT_TRUE(bench->Certify({"run-1"}, "KL-", number, error)) << error;
  EXPECT_EQ(number, "KL-000001");
  EXPECT_EQ(bench->Run("run-1")->certificateNumber, "KL-000001") << "the run went to the server first";

  // A second bench of the lab takes the server's next number.
  auto other = Bench("bench-2");
  ASSERT_TRUE(other->Put(Run("run-2"), true, error)) << error;
  ASSERT_TRUE(other->Certify({"run-2"}, "KL-", number, error)) << error;
  EXPECT_EQ(number, "KL-000002");
  ASSERT_TRUE(bench->Certify({"run-1"}, "KL-", number, error)) << error;
  EXPECT_EQ(number, "KL-000001");

  // The server down again, the bench still knows the number it gave.
  serverUp = false;
  auto offline = Bench("bench-1");
  EXPECT_FALSE(offline->Connected());
  EXPECT_EQ(offline->Run("run-1")->certificateNumber, "KL-000001");
}

}  // namespace
}  // namespace kelm::records
