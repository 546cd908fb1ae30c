#include "records/SqliteRecordStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Paths.h"

namespace kelm::records {

std::string RecordDatabasePath() { return DataHome() + "/KELM/zov73er/records.sqlite"; }

namespace {

// Version 1. Codes are signed everywhere; volts are REAL; a point's
// measured volts are kept where they were read as volts (a typed reading).
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE schema_version (
  version INTEGER NOT NULL
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  session TEXT NOT NULL UNIQUE,
  program TEXT NOT NULL,
  version TEXT NOT NULL,
  host TEXT NOT NULL,
  operator TEXT NOT NULL,
  start_utc INTEGER NOT NULL,
  start_offset_minutes INTEGER NOT NULL,
  end_utc INTEGER,
  outcome TEXT
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  run TEXT NOT NULL UNIQUE,
  session_id INTEGER REFERENCES sessions(id),
  status TEXT NOT NULL CHECK (status IN ('in progress', 'complete')),
  kind TEXT NOT NULL CHECK (kind IN ('calibration', 'verification')),
  board_index INTEGER NOT NULL,
  model INTEGER NOT NULL,
  board_level INTEGER NOT NULL,
  option_flags INTEGER NOT NULL,
  board_info TEXT NOT NULL,
  asset_id TEXT,
  program TEXT NOT NULL,
  version TEXT NOT NULL,
  operator TEXT NOT NULL,
  utc INTEGER NOT NULL,
  offset_minutes INTEGER NOT NULL,
  saved INTEGER NOT NULL,
  backup_file TEXT NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('PASS', 'FAIL'))
);
CREATE INDEX runs_board ON runs (board_index, id);
CREATE INDEX runs_board_result ON runs (board_index, result, utc);
CREATE INDEX runs_utc ON runs (utc);
CREATE TABLE instruments (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  role TEXT NOT NULL,
  resource TEXT NOT NULL,
  maker TEXT NOT NULL,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  firmware TEXT NOT NULL,
  identity TEXT NOT NULL
);
CREATE INDEX instruments_run ON instruments (run_id);
CREATE TABLE ranges (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  channel TEXT NOT NULL,
  input_config INTEGER NOT NULL,
  unipolar INTEGER NOT NULL,
  gain INTEGER NOT NULL
);
CREATE INDEX ranges_run ON ranges (run_id);
CREATE TABLE adjustments (
  id INTEGER PRIMARY KEY,
  range_id INTEGER NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  code INTEGER NOT NULL,
  offset_codes INTEGER NOT NULL
);
CREATE INDEX adjustments_range ON adjustments (range_id);
CREATE TABLE points (
  id INTEGER PRIMARY KEY,
  range_id INTEGER NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  stage TEXT NOT NULL CHECK (stage IN ('as found', 'as left')),
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  expected_code INTEGER NOT NULL,
  expected_volts REAL NOT NULL,
  measured_code INTEGER NOT NULL,
  measured_volts REAL,
  error_codes INTEGER NOT NULL,
  error_volts REAL NOT NULL,
  tolerance_codes INTEGER NOT NULL,
  tolerance_volts REAL NOT NULL,
  verdict TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL'))
);
CREATE INDEX points_range ON points (range_id);
)sql";

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::optional<double>& v) {
    if (v) return Bind(i, *v);
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  Statement& BindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // True while there is a row; false at the end or on an error (Done says which).
  bool Step() {
    if (!stmt_) return false;
    result_ = sqlite3_step(stmt_);
    return result_ == SQLITE_ROW;
  }
  bool Done() const { return result_ == SQLITE_DONE; }
  // For the next row of an insert made once and run many times.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Runs a statement that returns no rows.
  bool Exec() {
    Step();
    return Done();
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::int32_t Int32(int col) const { return static_cast<std::int32_t>(sqlite3_column_int(stmt_, col)); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string Text(int col) const {
    const auto* text = sqlite3_column_text(stmt_, col);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int result_ = SQLITE_OK;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// A transaction rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so that the busy timeout
    // covers a second writer rather than failing it half way.
    std::string ignored;
    begun_ = Exec(db_, "BEGIN IMMEDIATE", ignored);
  }
  ~Transaction() {
    std::string ignored;
    if (begun_) Exec(db_, "ROLLBACK", ignored);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool Begun() const { return begun_; }
  bool Commit(std::string& error) {
    if (!Exec(db_, "COMMIT", error)) return false;
    begun_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool begun_ = false;
};

// What makes a file or folder unsafe to keep records in: someone else could
// change them, or reading them could hang or never end.
std::string Unsafe(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? "it is not a folder" : "it is not a regular file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
  return "";
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

constexpr const char* kStageFound = "as found";
constexpr const char* kStageLeft = "as left";

bool InsertPoints(sqlite3* db, std::int64_t rangeId, const char* stage,
                  const std::vector<PointResult>& points) {
  Statement insert(db,
                   "INSERT INTO points (range_id, stage, position, label, expected_code, expected_volts, "
                   "measured_code, measured_volts, error_codes, error_volts, tolerance_codes, tolerance_volts, "
                   "verdict) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert.Ok()) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PointResult& p = points[i];
    Statement& s = insert;
    s.Bind(1, rangeId).Bind(2, std::string(stage)).Bind(3, static_cast<std::int64_t>(i)).Bind(4, p.label);
    s.Bind(5, std::int64_t{p.expectedCode}).Bind(6, p.expectedVolts).Bind(7, std::int64_t{p.measuredCode});
    s.Bind(8, p.measuredVolts).Bind(9, std::int64_t{p.errorCodes}).Bind(10, p.errorVolts);
    s.Bind(11, std::int64_t{p.toleranceCodes}).Bind(12, p.toleranceVolts).Bind(13, std::string(Verdict(p.pass)));
    if (!s.Exec()) return false;
    s.Reset();
  }
  return true;
}

}  // namespace

const char* RecordSchemaSql(int version) { return version == 1 ? kSchemaV1 : nullptr; }

std::unique_ptr<SqliteRecordStore> SqliteRecordStore::Open(const std::string& path, std::string& error) {
  const std::string folder = Folder(path);
  const auto refuse = [&](const std::string& what, const std::string& why) {
    error = "The calibration records cannot be kept in " + what + ": " + why + ".";
    return nullptr;
  };
  if (!MakeDirectories(folder, 0700)) return refuse(folder, std::strerror(errno));
  if (const std::string why = Unsafe(folder, true); !why.empty()) return refuse(folder, why);
  // SQLite's own files beside the database are as much the records as it.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (const std::string why = Unsafe(path + suffix, false); !why.empty()) return refuse(path + suffix, why);

  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore(db, path));
  if (opened != SQLITE_OK) return refuse(path, db ? sqlite3_errmsg(db) : "out of memory");
  ::chmod(path.c_str(), 0600);
  sqlite3_busy_timeout(db, 10000);
  std::string why;
  // The schema is read before anything is written (even the journal mode
  // marks the file), so that a file that is not ours, or is damaged, is
  // left exactly as it was.
  if (!Exec(db, "PRAGMA foreign_keys = ON", why)) return refuse(path, why);
  const std::optional<int> version = store->SchemaVersion(why);
  if (!version || !Exec(db, "PRAGMA journal_mode = WAL", why) || !Exec(db, "PRAGMA synchronous = FULL", why) ||
      !store->Migrate(*version, why))
    return refuse(path, why);
  return store;
}

SqliteRecordStore::~SqliteRecordStore() { sqlite3_close_v2(db_); }

std::optional<int> SqliteRecordStore::SchemaVersion(std::string& error) {
  Statement table(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
  if (!table.Step()) {
    error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  if (table.Int(0) == 0) {
    Statement any(db_, "SELECT count(*) FROM sqlite_master");
    if (!any.Step() || any.Int(0) != 0) {
      error = any.Ok() ? "it holds tables that are not calibration records" : sqlite3_errmsg(db_);
      return std::nullopt;
    }
    return 0;
  }
  Statement current(db_, "SELECT max(version) FROM schema_version");
  if (!current.Step()) {
    error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  if (current.Int(0) > kRecordSchemaVersion) {
    error = "it was made by a newer version of the suite (schema " + std::to_string(current.Int(0)) + ")";
    return std::nullopt;
  }
  return current.Int32(0);
}

bool SqliteRecordStore::Migrate(int from, std::string& error) {
  if (from == kRecordSchemaVersion) return true;
  Transaction transaction(db_);
  if (!transaction.Begun()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  // A second program may have migrated meanwhile: asked again under the lock.
  const std::optional<int> version = SchemaVersion(error);
  if (!version) return false;
  for (int next = *version + 1; next <= kRecordSchemaVersion; ++next) {
    if (!Exec(db_, RecordSchemaSql(next), error)) return false;
    Statement mark(db_, "INSERT INTO schema_version (version) VALUES (?)");
    if (!mark.Bind(1, std::int64_t{next}).Exec()) {
      error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return transaction.Commit(error);
}

bool SqliteRecordStore::BeginSession(const SessionInfo& s, std::string& error) {
  Statement insert(db_,
                   "INSERT INTO sessions (session, program, version, host, operator, start_utc, "
                   "start_offset_minutes) VALUES (?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (session) DO UPDATE SET program = excluded.program, version = excluded.version, "
                   "host = excluded.host, operator = excluded.operator, start_utc = excluded.start_utc, "
                   "start_offset_minutes = excluded.start_offset_minutes");
  insert.Bind(1, s.id).Bind(2, s.program).Bind(3, s.version).Bind(4, s.host).Bind(5, s.operatorName);
  insert.Bind(6, s.start.unixSeconds).Bind(7, std::int64_t{s.start.offsetMinutes});
  if (insert.Exec()) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

bool SqliteRecordStore::EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                                   std::string& error) {
  Statement update(db_, "UPDATE sessions SET end_utc = ?, outcome = ? WHERE session = ?");
  if (update.Bind(1, end.unixSeconds).Bind(2, outcome).Bind(3, session).Exec()) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

bool SqliteRecordStore::Put(const CalibrationRecord& r, bool complete, std::string& error) {
  Transaction transaction(db_);
  if (!transaction.Begun() || !WriteRun(r, complete) || !transaction.Commit(error)) {
    error = "cannot write " + path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool SqliteRecordStore::PutAll(const std::vector<CalibrationRecord>& records, std::string& error) {
  Transaction transaction(db_);
  bool written = transaction.Begun();
  for (const CalibrationRecord& r : records) {
    if (!written) break;
    const bool complete = r.kind == RecordKind::Verification ||
                          std::any_of(r.ranges.begin(), r.ranges.end(),
                                      [](const RangeResult& range) { return !range.asLeft.empty(); });
    written = WriteRun(r, complete);
  }
  if (!written || !transaction.Commit(error)) {
    error = "cannot write " + path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool SqliteRecordStore::WriteRun(const CalibrationRecord& r, bool complete) {

  std::optional<std::int64_t> sessionId;
  if (!r.session.empty()) {
    // A record may name a session this database has not seen (one imported
    // or forwarded): the session is made from what the record says of it.
    Statement add(db_,
                  "INSERT INTO sessions (session, program, version, host, operator, start_utc, "
                  "start_offset_minutes) VALUES (?, ?, ?, '', ?, ?, ?) ON CONFLICT (session) DO NOTHING");
    add.Bind(1, r.session).Bind(2, r.program).Bind(3, r.version).Bind(4, r.operatorName);
    add.Bind(5, r.time.unixSeconds).Bind(6, std::int64_t{r.time.offsetMinutes});
    if (!add.Exec()) return false;
    Statement find(db_, "SELECT id FROM sessions WHERE session = ?");
    if (!find.Bind(1, r.session).Step()) return false;
    sessionId = find.Int(0);
  }

  // One row per run: its later stage updates the row and replaces what hangs
  // from it, so a run is never found twice.
  Statement upsert(db_,
                   "INSERT INTO runs (run, session_id, status, kind, board_index, model, board_level, option_flags, "
                   "board_info, program, version, operator, utc, offset_minutes, saved, backup_file, result) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (run) DO UPDATE SET session_id = excluded.session_id, status = excluded.status, "
                   "kind = excluded.kind, board_index = excluded.board_index, model = excluded.model, "
                   "board_level = excluded.board_level, option_flags = excluded.option_flags, "
                   "board_info = excluded.board_info, program = excluded.program, version = excluded.version, "
                   "operator = excluded.operator, utc = excluded.utc, offset_minutes = excluded.offset_minutes, "
                   "saved = excluded.saved, backup_file = excluded.backup_file, result = excluded.result");
  upsert.Bind(1, r.run);
  if (sessionId)
    upsert.Bind(2, *sessionId);
  else
    upsert.BindNull(2);
  upsert.Bind(3, std::string(complete ? "complete" : "in progress"))
      .Bind(4, std::string(r.kind == RecordKind::Calibration ? "calibration" : "verification"))
      .Bind(5, std::int64_t{r.boardIndex})
      .Bind(6, std::int64_t{r.model})
      .Bind(7, std::int64_t{r.boardLevel})
      .Bind(8, std::int64_t{r.optionFlags})
      .Bind(9, r.boardInfoHex)
      .Bind(10, r.program)
      .Bind(11, r.version)
      .Bind(12, r.operatorName)
      .Bind(13, r.time.unixSeconds)
      .Bind(14, std::int64_t{r.time.offsetMinutes})
      .Bind(15, std::int64_t{r.saved ? 1 : 0})
      .Bind(16, r.backupFile)
      .Bind(17, std::string(Verdict(Passed(r))));
  if (!upsert.Exec()) return false;
  Statement id(db_, "SELECT id FROM runs WHERE run = ?");
  if (!id.Bind(1, r.run).Step()) return false;
  const std::int64_t runId = id.Int(0);

  Statement clearRanges(db_, "DELETE FROM ranges WHERE run_id = ?");
  Statement clearInstruments(db_, "DELETE FROM instruments WHERE run_id = ?");
  if (!clearRanges.Bind(1, runId).Exec() || !clearInstruments.Bind(1, runId).Exec()) return false;

  Statement instrument(db_,
                       "INSERT INTO instruments (run_id, position, role, resource, maker, model, serial, firmware, "
                       "identity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (std::size_t i = 0; i < r.instruments.size(); ++i) {
    const Instrument& in = r.instruments[i];
    instrument.Bind(1, runId).Bind(2, static_cast<std::int64_t>(i)).Bind(3, in.role).Bind(4, in.resource);
    instrument.Bind(5, in.maker).Bind(6, in.model).Bind(7, in.serial).Bind(8, in.firmware).Bind(9, in.identity);
    if (!instrument.Exec()) return false;
    instrument.Reset();
  }
  Statement range(db_,
                  "INSERT INTO ranges (run_id, position, channel, input_config, unipolar, gain) "
                  "VALUES (?, ?, ?, ?, ?, ?)");
  Statement adjustment(db_,
                       "INSERT INTO adjustments (range_id, position, label, code, offset_codes) "
                       "VALUES (?, ?, ?, ?, ?)");
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const RangeResult& rr = r.ranges[i];
    range.Bind(1, runId).Bind(2, static_cast<std::int64_t>(i)).Bind(3, rr.channel);
    range.Bind(4, std::int64_t{rr.inputConfig}).Bind(5, std::int64_t{rr.unipolar}).Bind(6, std::int64_t{rr.gain});
    if (!range.Exec()) return false;
    range.Reset();
    const std::int64_t rangeId = sqlite3_last_insert_rowid(db_);
    if (!InsertPoints(db_, rangeId, kStageFound, rr.asFound) || !InsertPoints(db_, rangeId, kStageLeft, rr.asLeft))
      return false;
    for (std::size_t a = 0; a < rr.adjustment.size(); ++a) {
      const AdjustmentPoint& p = rr.adjustment[a];
      adjustment.Bind(1, rangeId).Bind(2, static_cast<std::int64_t>(a)).Bind(3, p.label);
      adjustment.Bind(4, std::int64_t{p.code}).Bind(5, std::int64_t{p.offsetCodes});
      if (!adjustment.Exec()) return false;
      adjustment.Reset();
    }
  }
  return true;
}

std::optional<CalibrationRecord> SqliteRecordStore::RunOfRow(std::int64_t rowId) {
  Statement run(db_,
                "SELECT r.run, coalesce(s.session, ''), r.kind, r.board_index, r.model, r.board_level, "
                "r.option_flags, r.board_info, r.program, r.version, r.operator, r.utc, r.offset_minutes, "
                "r.saved, r.backup_file FROM runs r LEFT JOIN sessions s ON s.id = r.session_id WHERE r.id = ?");
  if (!run.Bind(1, rowId).Step()) return std::nullopt;
  CalibrationRecord r;
  r.run = run.Text(0);
  r.session = run.Text(1);
  r.kind = run.Text(2) == "calibration" ? RecordKind::Calibration : RecordKind::Verification;
  r.boardIndex = run.Int32(3);
  r.model = run.Int32(4);
  r.boardLevel = run.Int32(5);
  r.optionFlags = run.Int32(6);
  r.boardInfoHex = run.Text(7);
  r.program = run.Text(8);
  r.version = run.Text(9);
  r.operatorName = run.Text(10);
  r.time = {run.Int(11), run.Int32(12)};
  r.saved = run.Int(13) != 0;
  r.backupFile = run.Text(14);

  Statement instruments(db_,
                        "SELECT role, resource, maker, model, serial, firmware, identity FROM instruments "
                        "WHERE run_id = ? ORDER BY position");
  instruments.Bind(1, rowId);
  while (instruments.Step())
    r.instruments.push_back({instruments.Text(0), instruments.Text(1), instruments.Text(2), instruments.Text(3),
                             instruments.Text(4), instruments.Text(5), instruments.Text(6)});

  Statement ranges(db_,
                   "SELECT id, channel, input_config, unipolar, gain FROM ranges WHERE run_id = ? ORDER BY position");
  Statement points(db_,
                   "SELECT stage, label, expected_code, expected_volts, measured_code, measured_volts, error_codes, "
                   "error_volts, tolerance_codes, tolerance_volts, verdict FROM points WHERE range_id = ? "
                   "ORDER BY stage, position");
  Statement adjustments(db_,
                        "SELECT label, code, offset_codes FROM adjustments WHERE range_id = ? ORDER BY position");
  ranges.Bind(1, rowId);
  while (ranges.Step()) {
    RangeResult rr;
    rr.channel = ranges.Text(1);
    rr.inputConfig = ranges.Int32(2);
    rr.unipolar = ranges.Int32(3);
    rr.gain = ranges.Int32(4);
    points.Bind(1, ranges.Int(0));
    while (points.Step()) {
      PointResult p;
      p.label = points.Text(1);
      p.expectedCode = points.Int32(2);
      p.expectedVolts = points.Real(3);
      p.measuredCode = points.Int32(4);
      if (!points.IsNull(5)) p.measuredVolts = points.Real(5);
      p.errorCodes = points.Int32(6);
      p.errorVolts = points.Real(7);
      p.toleranceCodes = points.Int32(8);
      p.toleranceVolts = points.Real(9);
      p.pass = points.Text(10) == "PASS";
      (points.Text(0) == kStageFound ? rr.asFound : rr.asLeft).push_back(std::move(p));
    }
    points.Reset();
    adjustments.Bind(1, ranges.Int(0));
    while (adjustments.Step())
      rr.adjustment.push_back({adjustments.Text(0), adjustments.Int32(1), adjustments.Int32(2)});
    adjustments.Reset();
    r.ranges.push_back(std::move(rr));
  }
  return r;
}

std::vector<CalibrationRecord> SqliteRecordStore::Runs(const RunFilter& filter) {
  Statement select(db_,
                   "SELECT r.id FROM runs r LEFT JOIN sessions s ON s.id = r.session_id "
                   "WHERE (?1 IS NULL OR r.board_index = ?1) AND (?2 IS NULL OR r.utc >= ?2) "
                   "AND (?3 IS NULL OR s.session = ?3) ORDER BY r.id");
  if (filter.board) select.Bind(1, std::int64_t{*filter.board});
  if (filter.sinceUnixSeconds) select.Bind(2, *filter.sinceUnixSeconds);
  if (filter.session) select.Bind(3, *filter.session);
  std::vector<std::int64_t> ids;
  while (select.Step()) ids.push_back(select.Int(0));
  std::vector<CalibrationRecord> runs;
  for (const std::int64_t id : ids)
    if (auto r = RunOfRow(id)) runs.push_back(std::move(*r));
  return runs;
}

std::optional<CalibrationRecord> SqliteRecordStore::Run(const std::string& run) {
  Statement select(db_, "SELECT id FROM runs WHERE run = ?");
  if (!select.Bind(1, run).Step()) return std::nullopt;
  return RunOfRow(select.Int(0));
}

std::optional<CalibrationRecord> SqliteRecordStore::Latest(int board) {
  Statement select(db_, "SELECT id FROM runs WHERE board_index = ? ORDER BY id DESC LIMIT 1");
  if (!select.Bind(1, std::int64_t{board}).Step()) return std::nullopt;
  return RunOfRow(select.Int(0));
}

std::optional<WallTime> SqliteRecordStore::LastPassing(int board) {
  Statement select(db_,
                   "SELECT utc, offset_minutes FROM runs WHERE board_index = ? AND result = 'PASS' "
                   "ORDER BY utc DESC LIMIT 1");
  if (!select.Bind(1, std::int64_t{board}).Step()) return std::nullopt;
  return WallTime{select.Int(0), select.Int32(1)};
}

std::vector<int> SqliteRecordStore::Boards() {
  Statement select(db_, "SELECT DISTINCT board_index FROM runs ORDER BY board_index");
  std::vector<int> boards;
  while (select.Step()) boards.push_back(select.Int32(0));
  return boards;
}

}  // namespace kelm::records
