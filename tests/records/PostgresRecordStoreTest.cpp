// The record store on a real PostgreSQL server the test starts: the same
// records as the bench's own database, two programs writing at once, a
// version-1 schema migrated, and records kept on the bench while the server
// is down and sent once when it is back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "records/ForwardingRecordStore.h"
#include "records/PostgresRecordStore.h"
#include "records/ProgramRecords.h"
#include "records/SqliteRecordStore.h"
#include "tests/records/PrivateCluster.h"
#include "tests/records/RecordSamples.h"
#include "tests/records/TempStore.h"

namespace kelm::records {
namespace {

using testing::HasSubstr;

class PostgresStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!cluster.Unavailable().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.Unavailable();
    ASSERT_TRUE(cluster.CreateDatabase("records"));
  }
  std::unique_ptr<SqlRecordStore> Open() {
    std::string error;
    auto store = OpenPostgresRecords(cluster.ConnInfo("records"), error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  static CalibrationRecord Numbered(int n) {
    CalibrationRecord r = test::FullRecord();
    r.run = "run-" + std::to_string(n);
    r.session = "session-" + std::to_string(n);
    r.ranges[0].asLeft[2].measuredVolts = -4.999670;
    r.time.unixSeconds += n;
    return r;
  }

  test::PrivateCluster cluster;
};

TEST_F(PostgresStoreTest, TwoProgramsWriteAtOnceAndBothRecordsArriveWhole) {
  // Two programs with private folders, each its own connection, the first
  // use of the database (its schema made) among their writes.
  std::string errors[2];
  std::thread writers[2];
  for (int w = 0; w < 2; ++w)
    writers[w] = std::thread([&, w] {
      auto store = OpenPostgresRecords(cluster.ConnInfo("records"), errors[w]);
      if (!store) return;
      for (int n = 0; n < 10; ++n) {
        CalibrationRecord r = Numbered(w * 100 + n);
        CalibrationRecord saved = r;
        saved.ranges[0].asLeft.clear();
        if (!store->Put(saved, false, errors[w]) || !store->Put(r, true, errors[w])) return;
      }
    });
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  auto store = Open();
  ASSERT_TRUE(store);
  const std::vector<CalibrationRecord> runs = store->Runs({});
  ASSERT_EQ(runs.size(), 20u);
  for (const CalibrationRecord& r : runs) EXPECT_EQ(r, Numbered(std::stoi(r.run.substr(4))));
  EXPECT_EQ(store->LastPassing(3), Numbered(109).time);
  EXPECT_EQ(store->Latest(3)->run.substr(0, 4), "run-");
}

TEST_F(PostgresStoreTest, AVersionOneSchemaIsMigrated) {
  {
    auto store = Open();  // makes the latest version; taken back to version 1 below
    ASSERT_TRUE(store);
  }
  ASSERT_EQ(std::system(("psql -q \"" + cluster.ConnInfo("records") +
                         "\" -c 'DROP TABLE unsent; ALTER TABLE ranges DROP COLUMN made_worse; "
                         "DROP TABLE budget_terms; ALTER TABLE runs DROP COLUMN decision_rule; "
                         "ALTER TABLE points DROP COLUMN u_volts, DROP COLUMN u_codes, "
                         "DROP COLUMN u_includes_reference, DROP CONSTRAINT points_verdict_check, "
                         "ADD CONSTRAINT points_verdict_check CHECK (verdict IN ($$PASS$$, $$FAIL$$)); "
                         "DELETE FROM schema_version WHERE version >= 2' >/dev/null")
                            .c_str()),
            0);
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  CalibrationRecord worse = Numbered(1);
  worse.ranges[0].madeWorse = true;
  ASSERT_TRUE(store->Put(worse, true, error)) << error;
  EXPECT_TRUE(store->MarkUnsent("run-1", error)) << error << ": the table version 2 adds is there";
  EXPECT_EQ(store->Latest(worse.boardIndex), worse) << "the column version 3 adds is there";
  CalibrationRecord judged = test::JudgedRecord();
  judged.run = "run-2";
  ASSERT_TRUE(store->Put(judged, true, error)) << error;
  EXPECT_EQ(store->Run(judged.run), judged) << "what version 4 adds is there";
}

TEST_F(PostgresStoreTest, APasswordInTheSettingIsRefused) {
  std::string error;
  EXPECT_FALSE(OpenPostgresRecords("postgresql://kelm:secret@localhost/records", error));
  EXPECT_THAT(error, HasSubstr("~/.pgpass"));
  EXPECT_THAT(error, testing::Not(HasSubstr("secret")));
}

TEST_F(PostgresStoreTest, ARecordWrittenWhileTheServerIsDownArrivesOnceWhenItIsBack) {
  emu::test::TempFolder bench;
  const auto local = [&] {
    std::string error;
    auto store = OpenSqliteRecords(bench.Path() + "/records.sqlite", error);
    EXPECT_TRUE(store) << error;
    return store;
  };
  const ForwardingRecordStore::Connect connect = [&](std::string& error) -> std::unique_ptr<IRecordStore> {
    return OpenPostgresRecords(cluster.ConnInfo("records"), error);
  };
  CalibrationRecord saved = Numbered(1);
  saved.ranges[0].asLeft.clear();
  {
    ForwardingRecordStore store(connect, local());
    ASSERT_TRUE(store.Connected()) << store.ServerError();
    std::string error;
    ASSERT_TRUE(store.Put(saved, false, error)) << error;
    // The server goes down in the middle of the run: its completion stays
    // on the bench.
    ASSERT_TRUE(cluster.Stop());
    ASSERT_TRUE(store.Put(Numbered(1), true, error)) << error;
    EXPECT_FALSE(store.Connected());
    EXPECT_EQ(store.Run("run-1"), Numbered(1)) << "the bench still shows what it did";
  }
  EXPECT_EQ(local()->Unsent().size(), 1u);

  ASSERT_TRUE(cluster.Start());
  for (int start = 0; start < 2; ++start) {
    // The next programs of the suite reach the server.
    ForwardingRecordStore store(connect, local());
    ASSERT_TRUE(store.Connected()) << store.ServerError();
  }
  EXPECT_TRUE(local()->Unsent().empty());
  auto server = Open();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->Runs({}), std::vector<CalibrationRecord>{Numbered(1)});
}

TEST_F(PostgresStoreTest, TheSettingOfAServerSendsTheProgramsRecordsThere) {
  emu::test::TempFolder bench;
  const std::string local = bench.Path() + "/records.sqlite";
  std::string error;
  std::vector<std::string> warnings;
  auto store = OpenRecordStore(local, cluster.ConnInfo("records"), error, warnings);
  ASSERT_TRUE(store) << error;
  EXPECT_TRUE(warnings.empty());
  ASSERT_TRUE(store->Put(Numbered(1), true, error)) << error;
  EXPECT_EQ(Open()->Runs({}).size(), 1u);

  // A server that is not there: said, and the record waits on the bench.
  store = OpenRecordStore(local, "host=" + bench.Path() + " user=kelm dbname=records", error, warnings);
  ASSERT_TRUE(store) << error;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("kept on this bench"));
  ASSERT_TRUE(store->Put(Numbered(2), true, error)) << error;
  store.reset();
  EXPECT_EQ(OpenSqliteRecords(local, error)->Unsent().size(), 1u);
}

}  // namespace
}  // namespace kelm::records
