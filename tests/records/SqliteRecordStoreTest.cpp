// The SQLite record store: a run kept as one row completed in place, the
// queries Summary and the due date make, and the files it refuses.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/SqliteRecordStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/NumberingAtOnce.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records {
namespace {

using test::FullRecord;

// Each test gets a fresh fixture, so its database starts absent. The stores opened in one test
// share a single file through `path`, while Count reads that file over a connection of its own.
// What it finds has therefore been written to the database, not merely held by a store.
class SqliteStoreTest : public testing::Test {
 protected:
  // A failed open is reported without ending the test and comes back as a null pointer, so callers
  // assert on the result before they use it.
  std::unique_ptr<SqlRecordStore> Open() {
    std::string error;
    auto store = OpenSqliteRecords(path, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  // Expects the open to fail and hands back the message for the caller to match. Should a store
  // open after all, it is a temporary and is gone again by the next statement.
  std::string Refusal() {
    std::string error;
    EXPECT_FALSE(OpenSqliteRecords(path, error));
    return error;
  }
  // Run n lies n days after the sample's time, so a higher n is a later run: Numbered(2, 5) is
  // run-2 on board 5, 172800 seconds on. Calling it again with the same arguments rebuilds the
  // record, which lets tests compare against a new copy instead of keeping the one they stored.
  static CalibrationRecord Numbered(int n, int board = 3) {
    CalibrationRecord r = FullRecord();
    r.run = "run-" + std::to_string(n);
    r.boardIndex = board;
    r.time.unixSeconds += n * 86400;
    return r;
  }
  // ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
  // write the test itself goes on to its next line.
  static void Put(IRecordStore& store, const CalibrationRecord& r, bool complete = true) {
    std::string error;
    ASSERT_TRUE(store.Put(r, complete, error)) << error;
  }
  // A database an older version left: its folder and file as the store
  // makes them, holding what `sql` writes.
  void OlderDatabase(const std::string& sql) {
    // The modes are set by hand after creation because those given by create_directories and
    // sqlite3_open depend on the umask, and the store refuses a folder or file that others may
    // write to.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ::chmod(path.c_str(), 0600);
  }
  // Rows of a table, read past the store as a lab's own query would.
  long long Count(const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // Stays -1 when the query cannot be prepared or yields no row, so a missing table or column
    // cannot pass for a count of 0. The first column of the first row is returned, whether it is a
    // count or a stored value such as a code.
    long long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }

  // Must stay ahead of `folder` and `path`: members are initialised in the order declared, and
  // each of these is built from the one before it.
  emu::test::TempFolder dir;
  // A folder that does not exist yet: opening makes it.
  std::string folder = dir.Path() + "/KELM/zov73er";
  std::string path = folder + "/records.sqlite";
};

TEST_F(SqliteStoreTest, ARecordReadsBackWholeAndTheFilesAreTheUsersAlone) {
  auto store = Open();
  ASSERT_TRUE(store);
  CalibrationRecord r = FullRecord();
  r.session = "session-1";
  r.ranges[0].asLeft[1].measuredVolts = -4.999670;  // a reading as typed
  r.ranges[0].adjustment[0].code = -32177;
  r.ranges[0].madeWorse = true;
  r.certificateNumber = "KL-000042";
  r.dueDate = "2027-12-18";
  Put(*store, r);
  EXPECT_EQ(store->Run(r.run), r);
  EXPECT_EQ(Count("SELECT made_worse FROM ranges WHERE position = 0"), 1);
  EXPECT_EQ(Count("SELECT code FROM adjustments WHERE position = 0"), -32177);
  // -4.999670 and -4.99967 are the same double, so the exact comparison finds the row only if the
  // reading was stored as a number without being rounded on the way.
  EXPECT_EQ(Count("SELECT count(*) FROM points WHERE measured_volts = -4.99967"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM instruments WHERE role = 'Meter' AND maker = 'KELM EMU' AND "
                  "model = 'DMM-7' AND serial = 'SN0042' AND firmware = '1.0.3'"),
            1);
  // The mask leaves just the nine permission bits to compare: exactly 0600 for the file and,
  // below, 0700 for the folder.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A database made from nothing must already stand at the current schema version, the same one
  // the migration tests expect to reach.
  EXPECT_EQ(Count("SELECT max(version) FROM schema_version"), kRecordSchemaVersion);
}

TEST_F(SqliteStoreTest, ARunInProgressIsCompletedInPlaceNeverWrittenTwice) {
  auto store = Open();
  ASSERT_TRUE(store);
  CalibrationRecord saved = FullRecord();
  saved.ranges[0].asLeft.clear();
  Put(*store, saved, false);
  // The result is worked out even for an unfinished run: with its as-left points cleared it counts
  // as FAIL, and the complete write below turns the same row to PASS.
  EXPECT_EQ(Count("SELECT count(*) FROM runs WHERE status = 'in progress' AND result = 'FAIL'"), 1);

  Put(*store, FullRecord());
  EXPECT_EQ(Count("SELECT count(*) FROM runs"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM runs WHERE status = 'complete' AND result = 'PASS'"), 1);
  // The rows beneath the run must be replaced, not added to. Had the range from the first write
  // stayed, this would count 2.
  EXPECT_EQ(Count("SELECT count(*) FROM ranges"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM points"), 8);
  EXPECT_EQ(store->Runs({}), std::vector<CalibrationRecord>{FullRecord()});
}

TEST_F(SqliteStoreTest, LatestLastPassingAndFiltersAnswerPerBoard) {
  auto store = Open();
  ASSERT_TRUE(store);
  CalibrationRecord failed = Numbered(3);
  // One failing as-left point fails the whole run. Run 3 is thus the latest on board 3 but not the
  // last to pass, and the two queries must part ways: Latest gives run 3, LastPassing goes back to
  // run 1.
  failed.ranges[0].asLeft[0].pass = false;
  Put(*store, Numbered(1));
  Put(*store, Numbered(2, 5));
  Put(*store, failed);
  EXPECT_EQ(store->Latest(3), failed);
  EXPECT_EQ(store->LastPassing(3), Numbered(1).time);
  EXPECT_EQ(store->LastPassing(5), Numbered(2, 5).time);
  // A board with no runs answers with an empty optional, not with a zero time or a blank record.
  EXPECT_FALSE(store->LastPassing(7));
  EXPECT_FALSE(store->Latest(7));
  EXPECT_EQ(store->Boards(), (std::vector<int>{3, 5}));
  EXPECT_EQ(store->Runs({.board = 3, .sinceUnixSeconds = {}, .session = {}}), (std::vector<CalibrationRecord>{Numbered(1), failed}));
  // The bound is inclusive: it equals run 2's own time, and run 2 is still returned, ahead of the
  // later run 3. Run 1, a day earlier, drops out.
  EXPECT_EQ(store->Runs({.board = {}, .sinceUnixSeconds = Numbered(2).time.unixSeconds, .session = {}}),
            (std::vector<CalibrationRecord>{Numbered(2, 5), failed}));
}

TEST_F(SqliteStoreTest, ASessionHoldsItsRunsAndItsOutcome) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->BeginSession({"s-1", "Trimin", "1.1", "bench-2", "tech", {1797623330, 60}}, error)) << error;
  for (int n : {1, 2}) {
    CalibrationRecord r = Numbered(n);
    r.session = "s-1";
    Put(*store, r);
  }
  // A run stored without being put in s-1, so the count of 2 below shows that the session filter
  // leaves others out.
  Put(*store, Numbered(9));
  ASSERT_TRUE(store->EndSession("s-1", {1797623999, 60}, "Passed", error)) << error;
  EXPECT_EQ(store->Runs({.board = {}, .sinceUnixSeconds = {}, .session = "s-1"}).size(), 2u);
  // The host is given when the session begins, the end time and outcome when it ends. Matching
  // them in one row shows that EndSession completes the row BeginSession made.
  EXPECT_EQ(Count("SELECT count(*) FROM sessions WHERE host = 'bench-2' AND end_utc = 1797623999 AND "
                  "outcome = 'Passed'"),
            1);
}

TEST_F(SqliteStoreTest, AnotherProgramSeesWhatOneWrote) {
  auto writer = Open();
  // Opened before anything is written, so the reader has to go back to the file for its answer. A
  // store that kept what it read on opening would find no run here.
  auto reader = Open();
  ASSERT_TRUE(writer && reader);
  Put(*writer, Numbered(1));
  EXPECT_EQ(reader->Latest(3), Numbered(1));
}

TEST_F(SqliteStoreTest, UnsafeFilesAndFoldersAreRefusedUntouched) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& path)> make;
    const char* why;
  };
  // Each case spoils one thing in a folder that is otherwise acceptable, so the reason in the
  // message can only come from that. The last one leaves the database absent and spoils the file
  // SQLite would use as its write-ahead log, so checking the main file alone is not enough.
  const Case cases[] = {
      {"fifo", [](auto&, auto& p) { ::mkfifo(p.c_str(), 0600); }, "it is not a regular file"},
      {"symlink to /dev/zero", [](auto&, auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "it is a symbolic link"},
      {"folder", [](auto&, auto& p) { std::filesystem::create_directory(p); }, "it is not a regular file"},
      {"writable by others",
       [](auto&, auto& p) {
         std::ofstream(p).close();
         ::chmod(p.c_str(), 0666);
       },
       "others may write to it"},
      {"folder writable by others", [](auto& f, auto&) { ::chmod(f.c_str(), 0777); }, "others may write to it"},
      {"a symlinked folder",
       [](auto& f, auto&) {
         // Renaming keeps the real folder's 0700 mode, which leaves the link as the only ground
         // for refusal.
         std::filesystem::rename(f, f + ".real");
         std::filesystem::create_directory_symlink(f + ".real", f);
       },
       "it is a symbolic link"},
      {"its log a fifo", [](auto&, auto& p) { ::mkfifo((p + "-wal").c_str(), 0600); }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    // The parent goes as a whole because the symlinked-folder case leaves a second folder ending
    // in .real beside the first, and renaming onto leftovers could fail.
    std::filesystem::remove_all(dir.Path() + "/KELM");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    c.make(folder, path);
    const std::string error = Refusal();
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    // Position 0 means that the message opens with these words; the reason may stand anywhere
    // after them.
    EXPECT_EQ(error.find("The calibration records cannot be kept in "), 0u) << c.name;
  }
  // Another user's file can only be made by root; run as root, the check is
  // the same one.
}

TEST_F(SqliteStoreTest, AVersionOneDatabaseIsMigratedWithItsRunsKept) {
  // The instrument row names run_id 1, which relies on the run inserted just before it being the
  // first in a new table. Opening the store below is what starts the migration.
  OlderDatabase(RecordSchemaSql(1, SqlDialect::Sqlite) +
                "INSERT INTO schema_version VALUES (1);"
                "INSERT INTO runs (run, status, kind, board_index, model, board_level, option_flags, "
                "board_info, program, version, operator, utc, offset_minutes, saved, backup_file, result) "
                "VALUES ('old-run', 'complete', 'verification', 4, 7303, 0, 0, '', 'Trimin', '1.0', 'tech', "
                "1797623330, 0, 0, '', 'PASS');"
                "INSERT INTO instruments (run_id, position, role, resource, maker, model, serial, firmware, "
                "identity) VALUES (1, 0, 'Meter', '', 'Lab', 'DMM 7', 'M-42', '', 'Lab,DMM 7,M-42');");

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(Count("SELECT max(version) FROM schema_version"), kRecordSchemaVersion);
  EXPECT_EQ(store->LastPassing(4), (WallTime{1797623330, 0}));
  const std::optional<CalibrationRecord> old = store->Latest(4);
  ASSERT_TRUE(old);
  // Its instrument kept, with no due date of its own known.
  EXPECT_EQ(old->instruments,
            (std::vector<Instrument>{{"Meter", "", "Lab", "DMM 7", "M-42", "", "Lab,DMM 7,M-42", ""}}));
  std::string error;
  ASSERT_TRUE(store->MarkUnsent("old-run", error)) << error;
  ASSERT_EQ(store->Unsent().size(), 1u);
  EXPECT_EQ(store->Unsent()[0].record.run, "old-run");
  // The flag comes from the migrated row's status of 'complete', since MarkUnsent is given nothing
  // but the run's name.
  EXPECT_TRUE(store->Unsent()[0].complete);
  ASSERT_TRUE(store->MarkSent("old-run", error)) << error;
  EXPECT_TRUE(store->Unsent().empty());
}

TEST_F(SqliteStoreTest, AVersionThreeDatabaseKeepsItsPointsAndTakesUncertaintiesAndConditionalVerdicts) {
  std::string v3;
  // Each version's SQL is a step on top of those before it and is followed by its own row in
  // schema_version, so the highest version recorded here is 3.
  for (int version = 1; version <= 3; ++version)
    v3 += RecordSchemaSql(version, SqlDialect::Sqlite) + "INSERT INTO schema_version VALUES (" +
          std::to_string(version) + ");";
  // The point is 3 codes off against a tolerance of 2, at 0.0003 V a code: 0.0009 V against 0.0006
  // V. Its verdict is a plain FAIL and must not come back as conditional after the migration.
  v3 += "INSERT INTO runs (run, status, kind, board_index, model, board_level, option_flags, board_info, program, "
        "version, operator, utc, offset_minutes, saved, backup_file, result) VALUES ('old-run', 'complete', "
        "'verification', 4, 7303, 0, 0, '', 'Trimin', '1.0', 'tech', 1797623330, 0, 0, '', 'FAIL');"
        "INSERT INTO ranges (run_id, position, channel, input_config, unipolar, gain) VALUES (1, 0, 'ADC0', 1, 0, 1);"
        "INSERT INTO points (range_id, stage, position, label, expected_code, expected_volts, measured_code, "
        "error_codes, error_volts, tolerance_codes, tolerance_volts, verdict) "
        "VALUES (1, 'as left', 0, 'zero', 0, 0.0, 3, 3, 0.0009, 2, 0.0006, 'FAIL');";
  OlderDatabase(v3);

  auto store = Open();
  ASSERT_TRUE(store);
  const auto old = store->Run("old-run");
  ASSERT_TRUE(old);
  // The inserted row names no decision rule, uncertainty or budget, so the migrated run must read
  // as simply judged, with an uncertainty of 0 and an empty budget.
  EXPECT_EQ(old->rule, DecisionRule::Simple);
  ASSERT_EQ(old->ranges.at(0).asLeft.size(), 1u);
  const PointResult& p = old->ranges[0].asLeft[0];
  EXPECT_EQ(p.measuredCode, 3);
  EXPECT_FALSE(p.pass);
  EXPECT_FALSE(p.conditional);
  EXPECT_EQ(p.uncertaintyVolts, 0.0);
  EXPECT_TRUE(old->ranges[0].budget.empty());

  // Once migrated, the same database must also hold a record that uses the newer fields and give
  // it back equal in every one compared.
  const CalibrationRecord judged = test::JudgedRecord();
  std::string error;
  ASSERT_TRUE(store->Put(judged, true, error)) << error;
  EXPECT_EQ(store->Run(judged.run), judged);
}

TEST_F(SqliteStoreTest, AVersionFiveDatabaseKeepsItsRunsAndNumbersNoneOfThemByItself) {
  std::string v5;
  for (int version = 1; version <= 5; ++version)
    v5 += RecordSchemaSql(version, SqlDialect::Sqlite) + "INSERT INTO schema_version VALUES (" +
          std::to_string(version) + ");";
  // Both runs carry the same time and differ in name, status and result, so only 'passed' can be
  // what LastPassing finds below.
  for (const char* run : {"'passed', 'complete', 'PASS'", "'saved', 'in progress', 'FAIL'"})
    v5 += std::string("INSERT INTO runs (run, status, result, kind, board_index, model, board_level, option_flags, "
                      "board_info, program, version, operator, utc, offset_minutes, saved, backup_file, laboratory) "
                      "VALUES (") +
          run + ", 'calibration', 4, 7303, 0, 0, '', 'Trimin', '1.1', 'tech', 1797623330, 60, 1, '', 'Bench Lab');";
  OlderDatabase(v5);

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(Count("SELECT max(version) FROM schema_version"), kRecordSchemaVersion);
  const std::vector<CalibrationRecord> runs = store->Runs({});
  ASSERT_EQ(runs.size(), 2u);
  for (const CalibrationRecord& r : runs) {
    EXPECT_EQ(r.laboratory, "Bench Lab") << r.run;
    EXPECT_EQ(r.certificateNumber, "") << r.run;
    EXPECT_EQ(r.dueDate, "") << r.run << ": its date was never written down";
  }
  EXPECT_EQ(store->LastPassing(4), (WallTime{1797623330, 60}));
  EXPECT_EQ(Count("SELECT count(*) FROM certificates"), 0);
  // This reads the stored value, not a number of rows: 0 means the sequence is there and has
  // issued nothing, whereas a missing row would give -1.
  EXPECT_EQ(Count("SELECT last_number FROM certificate_sequence"), 0);

  // The run numbered completes in place, and a later write of it that
  // knows no number (a copy sent again) keeps the one it has.
  CalibrationRecord numbered = runs[1];
  // This is the run 'saved': the two times are equal and it was inserted second. Looking it up by
  // name below would fail if the order were otherwise.
  numbered.certificateNumber = "KL-000001";
  numbered.dueDate = "2027-12-18";
  Put(*store, numbered);
  EXPECT_EQ(store->Run("saved"), numbered);
  CalibrationRecord unnumbered = numbered;
  unnumbered.certificateNumber.clear();
  Put(*store, unnumbered);
  // An empty number in a later write means "not known", not "remove it", so the stored one stays
  // and the certificates table still holds a single row for it.
  EXPECT_EQ(store->Run("saved")->certificateNumber, "KL-000001");
  EXPECT_EQ(Count("SELECT count(*) FROM certificates WHERE number = 'KL-000001'"), 1);
}

TEST_F(SqliteStoreTest, ACertificateKeepsItsNumberWhenWrittenAgainAndANewOneTakesTheNext) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (int n = 1; n <= 7; ++n) Put(*store, Numbered(n));
  // A run imported from elsewhere brings a number the sequence reaches later.
  CalibrationRecord imported = Numbered(8);
  imported.certificateNumber = "KL-000004";
  Put(*store, imported);
  // The order matters, as each case starts from what the earlier ones left. New numbers are taken
  // for run-1 (1), run-2 with run-3 (2), run-5 (3) and run-6, which passes over the imported 4 and
  // gets 5. Where a run in the list already has a number, that one is reused and the prefix asked
  // for is ignored, as with LAB/.
  const struct {
    std::vector<std::string> runs;
    const char* prefix;
    const char* number;  // empty: none issued
  } cases[] = {
      {{"run-1"}, "KL-", "KL-000001"},
      {{"run-2", "run-3"}, "KL-", "KL-000002"},  // one certificate of two runs
      {{"run-1"}, "KL-", "KL-000001"},           // its report written again
      {{"run-4", "run-3"}, "LAB/", "KL-000002"}, // given to the run that lacked it
      {{"run-9"}, "KL-", ""},                    // no such run: nothing is taken
      {{}, "KL-", ""},
      {{"run-5"}, "", "000003"},
      {{"run-6"}, "KL-", "KL-000005"},  // 4 is the imported run's
      {{"run-8", "run-7"}, "KL-", "KL-000004"},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that Certify sets the number on every outcome: a refusal must
    // leave it empty, not untouched.
    std::string number = "stale", error;
    const std::string what = testing::PrintToString(c.runs);
    EXPECT_EQ(store->Certify(c.runs, c.prefix, number, error), *c.number != '\0') << what << ": " << error;
    EXPECT_EQ(number, c.number) << what;
    if (*c.number) {
      for (const std::string& run : c.runs) EXPECT_EQ(store->Run(run)->certificateNumber, c.number) << run;
    } else {
      EXPECT_EQ(error.find(path + " issued none: "), 0u) << error;
    }
  }
  std::string number, error;
  store->Certify({"run-9"}, "KL-", number, error);
  EXPECT_NE(error.find("there is no run run-9"), std::string::npos) << error;
  // The sequence ends at the highest number taken. Neither the three refused requests nor the
  // three that reused a number moved it on.
  EXPECT_EQ(Count("SELECT last_number FROM certificate_sequence"), 5);
}

TEST_F(SqliteStoreTest, TwoProgramsNumberingAtOnceNeverIssueOneNumberTwice) {
  // Each store has its own connection to the one file, as two programs would, so distinct numbers
  // have to be secured through the database and not by anything a single store remembers.
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  test::ExpectDistinctNumbersAtOnce(*first, *second);
}

TEST_F(SqliteStoreTest, ADamagedOrForeignDatabaseIsReportedAndNeverOverwritten) {
  const std::string garbage(8192, 'x');
  // Apart from its version row this database is empty, so the refusal must rest on the version
  // number. The foreign one below has a table but no schema_version at all.
  const char* newer = "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                      "INSERT INTO schema_version VALUES (99);";
  const char* foreign = "CREATE TABLE parts (id INTEGER);";
  struct Case {
    const char* name;
    const char* sql;  // null: the garbage bytes instead
    const char* why;
  };
  for (const Case& c : {Case{"garbage", nullptr, "not a database"},
                        Case{"newer", newer, "newer version of the suite"},
                        Case{"foreign", foreign, "not calibration records"}}) {
    std::filesystem::remove_all(dir.Path() + "/KELM");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    if (c.sql) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else {
      // The stream is a temporary that closes at the end of this statement, so the bytes are in
      // the file before it is read back below.
      std::ofstream(path, std::ios::binary) << garbage;
    }
    ::chmod(path.c_str(), 0600);
    std::ifstream before(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function. The copy is taken before the store tries the file, to be compared
    // with its content afterwards.
    const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    const std::string error = Refusal();
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    std::ifstream after(path, std::ios::binary);
    // Comparing inside EXPECT_TRUE keeps a failure's output to the case name instead of printing
    // the whole file twice.
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()) == bytes)
        << c.name << ": changed";
  }
}

}  // namespace
}  // namespace kelm::records
