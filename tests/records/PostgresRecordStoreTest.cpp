// The record store on a real PostgreSQL server the test starts: the same
// records as the bench's own database, two programs writing at once, a
// version-1 schema migrated, and records kept on the bench while the server
// is down and sent once when it is back.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "records/ForwardingRecordStore.h"
#include "records/PostgresRecordStore.h"
#include "records/ProgramRecords.h"
#include "records/SqliteRecordStore.h"
#include "tests/records/NumberingAtOnce.h"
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

// One program of the suite on a bench of its own: private XDG folders (its
// own bench database among them) and bench settings that name the lab's
// server, taking in a file of records with `kelm-records import`.
class BenchProgram {
 public:
  BenchProgram(const std::string& server, const std::vector<CalibrationRecord>& records) {
    for (const char* sub : {"/config/KELM", "/data", "/state", "/cache", "/run"})
      std::filesystem::create_directories(home_.Path() + sub);
    std::filesystem::permissions(home_.Path() + "/run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::ofstream(home_.Path() + "/config/KELM/zov73er-bench.ini") << "[Records]\nDatabase=" << server << "\n";
    std::ofstream file(home_.Path() + "/board3.jsonl");
    for (const CalibrationRecord& r : records) file << ToJsonLine(r) << '\n';
  }
  // Starts the import; Wait() says how it ended.
  void Start() {
    const std::string output = home_.Path() + "/output";
    env_ = {"XDG_CONFIG_HOME=" + home_.Path() + "/config", "XDG_DATA_HOME=" + home_.Path() + "/data",
            "XDG_STATE_HOME=" + home_.Path() + "/state",   "XDG_CACHE_HOME=" + home_.Path() + "/cache",
            "XDG_RUNTIME_DIR=" + home_.Path() + "/run",     "HOME=" + home_.Path(),
            "PATH=/usr/bin:/bin"};
    args_ = {KELM_RECORDS_PATH, "import", home_.Path() + "/board3.jsonl"};
    std::vector<char*> argv, envp;
    for (std::string& a : args_) argv.push_back(a.data());
    for (std::string& e : env_) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit status and what the program printed.
  std::pair<int, std::string> Wait() {
    int status = -1;
    if (!spawned_ || ::waitpid(pid_, &status, 0) != pid_) return {-1, "not started"};
    std::ifstream output(home_.Path() + "/output");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            std::string(std::istreambuf_iterator<char>(output), {})};
  }
  std::string BenchDatabase() const { return home_.Path() + "/data/KELM/zov73er/records.sqlite"; }

 private:
  emu::test::TempFolder home_;
  std::vector<std::string> env_, args_;
  pid_t pid_ = -1;
  bool spawned_ = false;
};

TEST_F(PostgresStoreTest, TwoProgramsWriteAtOnceAndBothRecordsArriveWhole) {
  // Two programs, each with its own folders, started together on the
  // server's first use: both make its schema among each other's writes.
  if (std::string(KELM_RECORDS_PATH).empty()) GTEST_SKIP() << "kelm-records is not built (KELM_BUILD_GUI=OFF)";
  std::vector<CalibrationRecord> records[2];
  for (int w = 0; w < 2; ++w)
    for (int n = 0; n < 10; ++n) records[w].push_back(Numbered(w * 100 + n));
  std::unique_ptr<BenchProgram> programs[2];
  for (int w = 0; w < 2; ++w) programs[w] = std::make_unique<BenchProgram>(cluster.Url("records"), records[w]);
  for (auto& program : programs) program->Start();
  for (auto& program : programs) {
    const auto [status, output] = program->Wait();
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("10 runs imported")) << output;
    std::string error;
    auto bench = OpenSqliteRecords(program->BenchDatabase(), error);
    ASSERT_TRUE(bench) << error;
    EXPECT_TRUE(bench->Unsent().empty()) << "the server took every record";
  }
  auto store = Open();
  ASSERT_TRUE(store);
  const std::vector<CalibrationRecord> runs = store->Runs({});
  ASSERT_EQ(runs.size(), 20u);
  std::set<std::string> seen;
  for (const CalibrationRecord& r : runs) {
    EXPECT_TRUE(seen.insert(r.run).second) << r.run << " is there twice";
    EXPECT_EQ(r, Numbered(std::stoi(r.run.substr(4))));
  }
  EXPECT_EQ(store->LastPassing(3), Numbered(109).time);
}

TEST_F(PostgresStoreTest, TwoProgramsNumberingAtOnceNeverIssueOneNumberTwice) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  test::ExpectDistinctNumbersAtOnce(*first, *second);
}

TEST_F(PostgresStoreTest, AVersionOneSchemaIsMigrated) {
  {
    auto store = Open();  // makes the latest version; taken back to version 1 below
    ASSERT_TRUE(store);
  }
  ASSERT_EQ(std::system(("psql -q \"" + cluster.ConnInfo("records") +
                         "\" -c 'ALTER TABLE runs DROP COLUMN certificate_number, DROP COLUMN due_date; "
                         "DROP TABLE certificates; DROP TABLE certificate_sequence; "
                         "DROP TABLE unsent; ALTER TABLE ranges DROP COLUMN made_worse; "
                         "ALTER TABLE instruments DROP COLUMN calibration_due; "
                         "ALTER TABLE runs DROP COLUMN ambient_celsius; ALTER TABLE runs DROP COLUMN ambient_humidity_percent; "
                         "ALTER TABLE runs DROP COLUMN laboratory; ALTER TABLE runs DROP COLUMN laboratory_address; "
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
  EXPECT_EQ(store->Latest(worse.boardIndex), worse) << "the columns versions 3 and 5 add are there";
  CalibrationRecord judged = test::JudgedRecord();
  judged.run = "run-2";
  judged.certificateNumber = "KL-000007";
  judged.dueDate = "2027-12-18";
  ASSERT_TRUE(store->Put(judged, true, error)) << error;
  EXPECT_EQ(store->Run(judged.run), judged) << "what versions 4 and 6 add is there";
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
