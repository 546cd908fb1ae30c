/*
 * Keeps calibration records in SQL tables through ISqlDatabase, with nearly all statements shared
 * by SQLite and PostgreSQL. Open brings the schema up to date before it hands out a store, so the
 * other methods can count on the newest columns. Runs and certificate numbers are written inside
 * Transaction, which commits or rolls back as a whole. WriteRun spreads a record over the tables
 * and RunOfRow gathers it again, so a field added to one belongs in the other. Inner steps return
 * false with the text in lastError_, which the writing methods pass on; the reading ones return an
 * empty result instead.
 */
#include "records/SqlRecordStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kelm::records {

// Converts whatever type the engine delivered: a real is cut toward zero (-2.7 gives -2) and a
// text is parsed as decimal, giving 0 when it starts with no number. Null gives 0 as well, so a
// caller to whom the difference matters asks IsNull first. Row and column are not checked; callers
// make sure that the row exists.
std::int64_t SqlRows::Int(std::size_t row, std::size_t col) const {
  const SqlValue& v = rows[row][col];
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

// The same leniency as Int, for reals: a whole value delivered as an integer, such as 5, still
// reads as 5.0, and null reads as 0.0.
double SqlRows::Real(std::size_t row, std::size_t col) const {
  const SqlValue& v = rows[row][col];
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0.0;
}

// Integers are written out in decimal, but a real gives empty text just as null does, so real
// columns are read with Real.
std::string SqlRows::Text(std::size_t row, std::size_t col) const {
  const SqlValue& v = rows[row][col];
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

namespace {

// Version 1: the tables. Codes are signed integers everywhere; a point's
// measured volts are kept where it was read in volts (a typed reading).
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE schema_version (
  version INTEGER NOT NULL
);
CREATE TABLE sessions (
  id {id},
  session TEXT NOT NULL UNIQUE,
  program TEXT NOT NULL,
  version TEXT NOT NULL,
  host TEXT NOT NULL,
  operator TEXT NOT NULL,
  start_utc {time} NOT NULL,
  start_offset_minutes INTEGER NOT NULL,
  end_utc {time},
  outcome TEXT
);
CREATE TABLE runs (
  id {id},
  run TEXT NOT NULL UNIQUE,
  session_id {ref} REFERENCES sessions(id),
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
  utc {time} NOT NULL,
  offset_minutes INTEGER NOT NULL,
  saved INTEGER NOT NULL,
  backup_file TEXT NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('PASS', 'FAIL'))
);
CREATE INDEX runs_board ON runs (board_index, id);
CREATE INDEX runs_board_result ON runs (board_index, result, utc);
CREATE INDEX runs_utc ON runs (utc);
CREATE TABLE instruments (
  id {id},
  run_id {ref} NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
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
  id {id},
  run_id {ref} NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  channel TEXT NOT NULL,
  input_config INTEGER NOT NULL,
  unipolar INTEGER NOT NULL,
  gain INTEGER NOT NULL
);
CREATE INDEX ranges_run ON ranges (run_id);
CREATE TABLE adjustments (
  id {id},
  range_id {ref} NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  code INTEGER NOT NULL,
  offset_codes INTEGER NOT NULL
);
CREATE INDEX adjustments_range ON adjustments (range_id);
CREATE TABLE points (
  id {id},
  range_id {ref} NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  stage TEXT NOT NULL CHECK (stage IN ('as found', 'as left')),
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  expected_code INTEGER NOT NULL,
  expected_volts {real} NOT NULL,
  measured_code INTEGER NOT NULL,
  measured_volts {real},
  error_codes INTEGER NOT NULL,
  error_volts {real} NOT NULL,
  tolerance_codes INTEGER NOT NULL,
  tolerance_volts {real} NOT NULL,
  verdict TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL'))
);
CREATE INDEX points_range ON points (range_id);
)sql";

// Version 2: the runs a bench keeps for a lab's server it could not reach.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE unsent (
  run_id {ref} PRIMARY KEY REFERENCES runs(id) ON DELETE CASCADE
);
)sql";

// Version 3: whether a save left the range further off than it found it.
constexpr const char* kSchemaV3 = R"sql(
ALTER TABLE ranges ADD COLUMN made_worse INTEGER NOT NULL DEFAULT 0;
)sql";

// Version 4: each point's expanded uncertainty and the conditional verdict
// of guarded acceptance, the rule a run was judged by, and each range's
// uncertainty budget. Older points keep U = 0 and older runs the simple
// rule they were judged by.
constexpr const char* kSchemaV4Common = R"sql(
ALTER TABLE points ADD COLUMN u_volts {real} NOT NULL DEFAULT 0;
ALTER TABLE points ADD COLUMN u_codes {real} NOT NULL DEFAULT 0;
ALTER TABLE points ADD COLUMN u_includes_reference INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN decision_rule TEXT NOT NULL DEFAULT 'simple'
  CHECK (decision_rule IN ('simple', 'guarded'));
CREATE TABLE budget_terms (
  id {id},
  range_id {ref} NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  source TEXT NOT NULL,
  distribution TEXT NOT NULL,
  standard_volts {real} NOT NULL
);
CREATE INDEX budget_terms_range ON budget_terms (range_id);
)sql";
// A point's verdict may now be CONDITIONAL. PostgreSQL changes the check in
// place; SQLite cannot alter a check, so its table is made anew with its rows.
constexpr const char* kSchemaV4Postgres = R"sql(
ALTER TABLE points DROP CONSTRAINT points_verdict_check;
ALTER TABLE points ADD CONSTRAINT points_verdict_check CHECK (verdict IN ('PASS', 'FAIL', 'CONDITIONAL'));
)sql";
// Runs after the common part of version 4, because `SELECT *` copies by position: the three u_
// columns must already stand at the end of `points`, in the same order as here. Dropping the old
// table takes its index along, hence the new one. No other table refers to `points`, so the drop
// reaches no other rows.
constexpr const char* kSchemaV4Sqlite = R"sql(
CREATE TABLE points_v4 (
  id {id},
  range_id {ref} NOT NULL REFERENCES ranges(id) ON DELETE CASCADE,
  stage TEXT NOT NULL CHECK (stage IN ('as found', 'as left')),
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  expected_code INTEGER NOT NULL,
  expected_volts {real} NOT NULL,
  measured_code INTEGER NOT NULL,
  measured_volts {real},
  error_codes INTEGER NOT NULL,
  error_volts {real} NOT NULL,
  tolerance_codes INTEGER NOT NULL,
  tolerance_volts {real} NOT NULL,
  verdict TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'CONDITIONAL')),
  u_volts {real} NOT NULL DEFAULT 0,
  u_codes {real} NOT NULL DEFAULT 0,
  u_includes_reference INTEGER NOT NULL DEFAULT 0
);
INSERT INTO points_v4 SELECT * FROM points;
DROP TABLE points;
ALTER TABLE points_v4 RENAME TO points;
CREATE INDEX points_range ON points (range_id);
)sql";

// Version 5: each reference instrument's own calibration due date, as the
// bench settings gave it for the run ('' where none was set), and the room's
// temperature and humidity (NULL: not given), the laboratory's name and
// address. The board's asset id has had its column since version 1.
constexpr const char* kSchemaV5 = R"sql(
ALTER TABLE instruments ADD COLUMN calibration_due TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN ambient_celsius {real};
ALTER TABLE runs ADD COLUMN ambient_humidity_percent {real};
ALTER TABLE runs ADD COLUMN laboratory TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN laboratory_address TEXT NOT NULL DEFAULT '';
)sql";

// Version 6: each report's certificate number and the board's next due
// date (NULL: none, as a failing run has). One certificate may stand for
// several runs (an automatic run's ranges), so a number is unique in
// `certificates`, which the runs refer to, not among the runs. The sequence
// is one row, counted up in the write transaction that issues a number, so
// that a number given up with its transaction is issued again.
constexpr const char* kSchemaV6 = R"sql(
CREATE TABLE certificate_sequence (
  last_number {ref} NOT NULL
);
INSERT INTO certificate_sequence (last_number) VALUES (0);
CREATE TABLE certificates (
  number TEXT PRIMARY KEY
);
ALTER TABLE runs ADD COLUMN certificate_number TEXT REFERENCES certificates(number);
ALTER TABLE runs ADD COLUMN due_date TEXT;
CREATE INDEX runs_certificate ON runs (certificate_number);
)sql";

// Fills the placeholders of a schema script with the engine's own type names. `{ref}` has to be as
// wide as the ids it points at: BIGSERIAL ids need BIGINT, while an INTEGER column of SQLite holds
// 64 bits anyway.
std::string WithTypes(std::string sql, SqlDialect dialect) {
  const bool pg = dialect == SqlDialect::Postgres;
  const std::pair<const char*, const char*> types[] = {
      {"{id}", pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY"},
      {"{ref}", pg ? "BIGINT" : "INTEGER"},
      {"{time}", pg ? "BIGINT" : "INTEGER"},
      {"{real}", pg ? "DOUBLE PRECISION" : "REAL"},
  };
  // The search resumes at the place just replaced, which ends because no type name contains a
  // placeholder. A placeholder missing from this table would reach the engine as it stands.
  for (const auto& [name, type] : types)
    for (auto at = sql.find(name); at != std::string::npos; at = sql.find(name, at))
      sql.replace(at, std::string(name).size(), type);
  return sql;
}

// These two texts are stored data and must match the CHECK on points.stage; RunOfRow also compares
// with the first to sort points into their lists.
constexpr const char* kStageFound = "as found";
constexpr const char* kStageLeft = "as left";

// Widens int and bool to the variant's one integer type. A plain double must not go through Of:
// overload resolution prefers this function to the optional one, and 2.5 would be stored as 2.
// That is why the volts in WriteRun are passed bare.
SqlValue Of(std::int64_t v) { return v; }
// An unset optional becomes NULL, which keeps "not measured" or "not given" apart from a real 0.0.
SqlValue Of(const std::optional<double>& v) { return v ? SqlValue{*v} : SqlValue{}; }
// Empty text is kept as NULL where NULL means none.
SqlValue OrNull(const std::string& v) { return v.empty() ? SqlValue{} : SqlValue{v}; }

}  // namespace

// Gives the script that leads from version - 1 to `version`. A database that has passed a version
// does not run its script again, so a change to the tables needs a new version with its own branch
// here, not an edit of an older script.
std::string RecordSchemaSql(int version, SqlDialect dialect) {
  if (version == 1) return WithTypes(kSchemaV1, dialect);
  if (version == 2) return WithTypes(kSchemaV2, dialect);
  if (version == 3) return WithTypes(kSchemaV3, dialect);
  // The common part comes first because the SQLite part copies the columns it adds.
  if (version == 4)
    return WithTypes(std::string(kSchemaV4Common) +
                         (dialect == SqlDialect::Postgres ? kSchemaV4Postgres : kSchemaV4Sqlite),
                     dialect);
  if (version == 5) return WithTypes(kSchemaV5, dialect);
  if (version == 6) return WithTypes(kSchemaV6, dialect);
  return {};
}

// Takes over the database and returns a store only when its schema is current. On failure it
// returns null with `error` set, and the database object goes with the store.
std::unique_ptr<SqlRecordStore> SqlRecordStore::Open(std::unique_ptr<ISqlDatabase> db, std::string& error) {
  std::unique_ptr<SqlRecordStore> store(new SqlRecordStore(std::move(db)));
  const std::optional<int> version = store->SchemaVersion(error);
  if (!version || !store->Migrate(*version, error)) return nullptr;
  return store;
}

// The error text lands in lastError_, not in a parameter, so that a chain of queries inside a
// transaction can stop at the first failure and leave its reason for Transaction to pick up.
bool SqlRecordStore::Query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& rows) {
  return db_->Query(sql, params, rows, lastError_);
}

// For statements whose rows do not matter.
bool SqlRecordStore::Query(const std::string& sql, const std::vector<SqlValue>& params) {
  SqlRows ignored;
  return db_->Query(sql, params, ignored, lastError_);
}

// Runs `write` between BeginWrite and COMMIT. `write` returns false to give up and must have left
// the reason in lastError_, since that is the text the caller gets. Transactions are not nested: a
// step run inside one, such as WriteRun, uses Query directly.
template <typename Write>
bool SqlRecordStore::Transaction(Write&& write, std::string& error) {
  // When the transaction cannot begin there is nothing to roll back, and BeginWrite has set
  // `error` itself.
  if (!db_->BeginWrite(error)) return false;
  // A failing COMMIT takes the same way out as a failing write, so true means that the engine
  // accepted the commit.
  if (write() && Query("COMMIT", {})) return true;
  // The reason is saved before the rollback, whose own error goes to a separate string and cannot
  // hide it.
  error = lastError_;
  std::string ignored;
  db_->Script("ROLLBACK", ignored);
  return false;
}

// Returns the newest version recorded, 0 for a database without tables, and nullopt with `error`
// when the database cannot be read or must be left alone. It changes nothing, so Migrate can call
// it again under the write lock.
std::optional<int> SqlRecordStore::SchemaVersion(std::string& error) {
  SqlRows tables;
  // The two engines list their tables in different places. For PostgreSQL only the current schema
  // counts, so tables in other schemas of the same database do not matter.
  const char* list = db_->Dialect() == SqlDialect::Sqlite
                         ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                         : "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()";
  if (!Query(list, {}, tables)) {
    error = lastError_;
    return std::nullopt;
  }
  const bool ours = std::any_of(tables.rows.begin(), tables.rows.end(),
                                [&](const auto& row) { return std::get<std::string>(row[0]) == "schema_version"; });
  if (!ours) {
    // Tables without schema_version among them belong to something else; creating ours beside them
    // is refused. Only a database with no table at all counts as new.
    if (!tables.rows.empty()) {
      error = "it holds tables that are not calibration records";
      return std::nullopt;
    }
    return 0;
  }
  SqlRows current;
  if (!Query("SELECT max(version) FROM schema_version", {}, current) || current.rows.empty()) {
    error = lastError_;
    return std::nullopt;
  }
  // max() over an empty table still returns one row, holding NULL, which counts as version 0.
  const std::int64_t version = current.IsNull(0, 0) ? 0 : current.Int(0, 0);
  // A newer schema may have columns or rules this code knows nothing of, so it is neither read nor
  // written.
  if (version > kRecordSchemaVersion) {
    error = "it was made by a newer version of the suite (schema " + std::to_string(version) + ")";
    return std::nullopt;
  }
  return static_cast<int>(version);
}

// Runs the missing versions in order, all in one transaction: if the step to 6 fails in a database
// at 4, the step to 5 is undone too and it stays at 4. A database that is already current is left
// without taking the write lock.
bool SqlRecordStore::Migrate(int from, std::string& error) {
  if (from == kRecordSchemaVersion) return true;
  return Transaction(
      [&] {
        // A second program may have migrated meanwhile: asked again with
        // the write lock held.
        const std::optional<int> version = SchemaVersion(lastError_);
        // Errors in here go to lastError_ and not to `error`, because Transaction overwrites
        // `error` with lastError_ when the write fails.
        if (!version) return false;
        // Starts from the version just read, not from `from`. If another program has finished the
        // migration, the loop runs zero times and an empty transaction is committed.
        for (int next = *version + 1; next <= kRecordSchemaVersion; ++next) {
          // Each version adds a row of its own to schema_version, which is why the current version
          // is read as max(version).
          if (!db_->Script(RecordSchemaSql(next, db_->Dialect()), lastError_) ||
              !Query("INSERT INTO schema_version (version) VALUES (CAST($1 AS INTEGER))", {Of(next)}))
            return false;
        }
        return true;
      },
      error);
}

// A session row may exist already, since WriteRun makes one with an empty host for a record that
// names an unknown session. The conflict branch then fills in the true details and leaves the row
// id, and so the runs that refer to it, as they are.
bool SqlRecordStore::BeginSession(const SessionInfo& s, std::string& error) {
  if (Query("INSERT INTO sessions (session, program, version, host, operator, start_utc, start_offset_minutes) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7) "
            "ON CONFLICT (session) DO UPDATE SET program = excluded.program, version = excluded.version, "
            "host = excluded.host, operator = excluded.operator, start_utc = excluded.start_utc, "
            "start_offset_minutes = excluded.start_offset_minutes",
            {s.id, s.program, s.version, s.host, s.operatorName, s.start.unixSeconds,
             Of(s.start.offsetMinutes)}))
    return true;
  error = lastError_;
  return false;
}

// An unknown session id matches no row, which is not an error.
bool SqlRecordStore::EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                                std::string& error) {
  if (Query("UPDATE sessions SET end_utc = $1, outcome = $2 WHERE session = $3", {end.unixSeconds, outcome, session}))
    return true;
  error = lastError_;
  return false;
}

// `complete` comes from the caller and becomes the row's status. Transaction supplies the bare
// reason, and the database's name is put in front of it here.
bool SqlRecordStore::Put(const CalibrationRecord& r, bool complete, std::string& error) {
  if (Transaction([&] { return WriteRun(r, complete); }, error)) return true;
  error = "cannot write " + Name() + ": " + error;
  return false;
}

// One transaction for the whole list: a failure at the third record takes back the first two as
// well. An empty list commits nothing and succeeds.
bool SqlRecordStore::PutAll(const std::vector<CalibrationRecord>& records, std::string& error) {
  const bool written = Transaction(
      [&] {
        for (const CalibrationRecord& r : records) {
          // No caller states the stage of these records, so it is judged from the record itself.
          if (!WriteRun(r, Complete(r))) return false;
        }
        return true;
      },
      error);
  if (!written) error = "cannot write " + Name() + ": " + error;
  return written;
}

// Works in three passes under one write lock: look up each run and take the first number found,
// draw a new number if there was none, then give it to the runs without one. With run A unnumbered
// and run B holding "KL-000007", the result is "KL-000007" and A receives it too.
bool SqlRecordStore::Certify(const std::vector<std::string>& runs, const std::string& prefix, std::string& number,
                             std::string& error) {
  number.clear();
  // An empty list stops here, before a transaction begins, so no number is used up for it.
  const bool issued = !runs.empty() && Transaction(
      [&] {
        // Writers take turns (BeginWrite), and each statement sees what the
        // writer before committed: a run two programs report at once ends
        // with the number the first gave it.
        for (const std::string& run : runs) {
          SqlRows found;
          if (!Query("SELECT coalesce(certificate_number, '') FROM runs WHERE run = $1", {run}, found)) return false;
          // An unknown run fails the whole call before the sequence is touched.
          if (found.rows.empty()) {
            lastError_ = "there is no run " + run;
            return false;
          }
          // The loop goes on after a number is found, so that the runs after it are still checked
          // to exist.
          if (number.empty()) number = found.Text(0, 0);
        }
        // A value whose number a run brought from elsewhere is passed over.
        while (number.empty()) {
          // Declared inside the loop, so each attempt starts with empty results.
          SqlRows next, registered;
          if (!Query("UPDATE certificate_sequence SET last_number = last_number + 1 RETURNING last_number", {}, next))
            return false;
          if (next.rows.empty()) {
            lastError_ = "its certificate sequence is missing";
            return false;
          }
          char digits[24];
          // With last_number at 41 the update returns 42, written as "000042"; the prefix "KL-"
          // makes it "KL-000042". Six digits are a minimum: 1234567 is written in full. The buffer
          // has room for any 64-bit value.
          std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(next.Int(0, 0)));
          // With DO NOTHING a number already registered returns no row, so `registered` stays
          // empty and the loop draws the next one: if "KL-000042" is taken, "KL-000043" is tried.
          // The row must be in `certificates` before a run may refer to it.
          if (!Query("INSERT INTO certificates (number) VALUES ($1) ON CONFLICT (number) DO NOTHING RETURNING number",
                     {prefix + digits}, registered))
            return false;
          if (!registered.rows.empty()) number = prefix + digits;
        }
        // The IS NULL condition protects numbers issued before: a run that already holds a
        // different number keeps it.
        for (const std::string& run : runs)
          if (!Query("UPDATE runs SET certificate_number = $1 WHERE run = $2 AND certificate_number IS NULL",
                     {number, run}))
            return false;
        return true;
      },
      error);
  if (issued) return true;
  // The passes may have filled `number` before a later statement failed and was rolled back, so it
  // is cleared again: a caller must not print a number that was not kept.
  number.clear();
  error = Name() + " issued none: " + (runs.empty() ? "no run was given" : error);
  return false;
}

// Writes one record over all its tables, parents before children, because each child row needs the
// id of its parent. It must run inside Transaction: it deletes the old child rows before inserting
// the new ones, and a stop between the two would otherwise leave a run without its ranges.
bool SqlRecordStore::WriteRun(const CalibrationRecord& r, bool complete) {
  // Stays NULL for a record that names no session; the column allows it.
  SqlValue sessionId;
  if (!r.session.empty()) {
    // A record may name a session this database has not seen (one imported
    // or forwarded): the session is made from what the record says of it.
    SqlRows found;
    // DO NOTHING keeps what BeginSession wrote about a known session from being replaced by the
    // little a record knows. The id is fetched with a second statement because an insert that does
    // nothing returns no row.
    if (!Query("INSERT INTO sessions (session, program, version, host, operator, start_utc, start_offset_minutes) "
               "VALUES ($1, $2, $3, '', $4, $5, $6) ON CONFLICT (session) DO NOTHING",
               {r.session, r.program, r.version, r.operatorName, r.time.unixSeconds, Of(r.time.offsetMinutes)}) ||
        !Query("SELECT id FROM sessions WHERE session = $1", {r.session}, found) || found.rows.empty())
      return false;
    sessionId = found.Int(0, 0);
  }
  // A run numbered elsewhere (imported, or sent from a bench) brings its
  // number with it; it names the certificate this database knows it by.
  if (!r.certificateNumber.empty() &&
      !Query("INSERT INTO certificates (number) VALUES ($1) ON CONFLICT (number) DO NOTHING", {r.certificateNumber}))
    return false;
  // One row per run: its later stage updates the row and replaces what hangs
  // from it, so a run is never found twice.
  SqlRows id;
  // DO UPDATE returns the id on both paths. A run first stored as row 17 "in progress" comes back
  // as row 17 when its complete record arrives, so references to it, such as one in `unsent`,
  // still hold. If that row has "KL-000042" and the record brings no number, coalesce keeps
  // "KL-000042"; the due date, by contrast, is replaced even by NULL. Parameters are matched by
  // position, so a new column has to be added to the column list, the values, the update list and
  // the parameters.
  if (!Query("INSERT INTO runs (run, session_id, status, kind, board_index, model, board_level, option_flags, "
             "board_info, program, version, operator, utc, offset_minutes, saved, backup_file, result, asset_id, "
             "ambient_celsius, ambient_humidity_percent, laboratory, laboratory_address, decision_rule, "
             "certificate_number, due_date) "
             "VALUES ($1, CAST($2 AS BIGINT), $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, "
             "$19, $20, $21, $22, $23, CAST($24 AS TEXT), CAST($25 AS TEXT)) "
             "ON CONFLICT (run) DO UPDATE SET session_id = excluded.session_id, status = excluded.status, "
             "kind = excluded.kind, board_index = excluded.board_index, model = excluded.model, "
             "board_level = excluded.board_level, option_flags = excluded.option_flags, "
             "board_info = excluded.board_info, program = excluded.program, version = excluded.version, "
             "operator = excluded.operator, utc = excluded.utc, offset_minutes = excluded.offset_minutes, "
             "saved = excluded.saved, backup_file = excluded.backup_file, result = excluded.result, "
             "asset_id = excluded.asset_id, ambient_celsius = excluded.ambient_celsius, "
             "ambient_humidity_percent = excluded.ambient_humidity_percent, laboratory = excluded.laboratory, "
             "laboratory_address = excluded.laboratory_address, decision_rule = excluded.decision_rule, "
             // A number once issued stays the run's: a later stage, or a copy
             // sent again, never takes its certificate away.
             "certificate_number = coalesce(runs.certificate_number, excluded.certificate_number), "
             "due_date = excluded.due_date RETURNING id",
             {r.run, sessionId, std::string(complete ? "complete" : "in progress"),
              std::string(r.kind == RecordKind::Calibration ? "calibration" : "verification"), Of(r.boardIndex),
              Of(r.model), Of(r.boardLevel), Of(r.optionFlags), r.boardInfoHex, r.program, r.version,
              r.operatorName, r.time.unixSeconds, Of(r.time.offsetMinutes), Of(r.saved ? 1 : 0), r.backupFile,
              std::string(Verdict(Passed(r))), r.assetId, Of(r.ambient.celsius), Of(r.ambient.humidityPercent), r.laboratory,
              r.laboratoryAddress, std::string(RuleName(r.rule)), OrNull(r.certificateNumber), OrNull(r.dueDate)},
             id) ||
      id.rows.empty())
    return false;
  const SqlValue runId = id.Int(0, 0);
  // The points, adjustments and budget terms go with their ranges by ON DELETE CASCADE. SQLite
  // carries out cascades only while foreign keys are switched on for the connection.
  if (!Query("DELETE FROM ranges WHERE run_id = $1", {runId}) ||
      !Query("DELETE FROM instruments WHERE run_id = $1", {runId}))
    return false;
  // `position` keeps the order of the list; RunOfRow sorts by it, since SQL promises no order of
  // its own.
  for (std::size_t i = 0; i < r.instruments.size(); ++i) {
    const Instrument& in = r.instruments[i];
    if (!Query("INSERT INTO instruments (run_id, position, role, resource, maker, model, serial, firmware, identity, "
               "calibration_due) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
               {runId, Of(static_cast<std::int64_t>(i)), in.role, in.resource, in.maker, in.model, in.serial,
                in.firmware, in.identity, in.calibrationDue}))
      return false;
  }
  // The range is inserted first and its new id returned, as the points, budget terms and
  // adjustments below all refer to it.
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const RangeResult& rr = r.ranges[i];
    SqlRows range;
    if (!Query("INSERT INTO ranges (run_id, position, channel, input_config, unipolar, gain, made_worse) "
               "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
               {runId, Of(static_cast<std::int64_t>(i)), rr.channel, Of(rr.inputConfig), Of(rr.unipolar),
                Of(rr.gain), Of(rr.madeWorse ? 1 : 0)},
               range) ||
        range.rows.empty())
      return false;
    const SqlValue rangeId = range.Int(0, 0);
    // Both lists go into one table, told apart by `stage`; positions start at 0 in each. An empty
    // list, such as as-left points not yet taken, writes no rows.
    for (const auto& [stage, points] : {std::pair{kStageFound, &rr.asFound}, std::pair{kStageLeft, &rr.asLeft}})
      for (std::size_t n = 0; n < points->size(); ++n) {
        const PointResult& p = (*points)[n];
        // The verdict is stored as text with three outcomes, while a run's own result is PASS or
        // FAIL only, as the CHECKs of the two columns demand. A point without measured volts
        // stores NULL there.
        if (!Query("INSERT INTO points (range_id, stage, position, label, expected_code, expected_volts, "
                   "measured_code, measured_volts, error_codes, error_volts, tolerance_codes, tolerance_volts, "
                   "verdict, u_volts, u_codes, u_includes_reference) VALUES ($1, $2, $3, $4, $5, $6, $7, "
                   "CAST($8 AS DOUBLE PRECISION), $9, $10, $11, $12, $13, $14, $15, $16)",
                   {rangeId, std::string(stage), Of(static_cast<std::int64_t>(n)), p.label, Of(p.expectedCode),
                    p.expectedVolts, Of(p.measuredCode), Of(p.measuredVolts), Of(p.errorCodes), p.errorVolts,
                    Of(p.toleranceCodes), p.toleranceVolts, std::string(Verdict(p)), p.uncertaintyVolts,
                    p.uncertaintyCodes, Of(p.uncertaintyIncludesReference ? 1 : 0)}))
          return false;
      }
    // The budget is stored term by term, so that the sources behind an uncertainty can be shown
    // again with the run.
    for (std::size_t b = 0; b < rr.budget.size(); ++b) {
      const Contribution& c = rr.budget[b];
      if (!Query("INSERT INTO budget_terms (range_id, position, source, distribution, standard_volts) "
                 "VALUES ($1, $2, $3, $4, $5)",
                 {rangeId, Of(static_cast<std::int64_t>(b)), c.source, c.distribution, c.standardVolts}))
        return false;
    }
    for (std::size_t a = 0; a < rr.adjustment.size(); ++a) {
      const AdjustmentPoint& p = rr.adjustment[a];
      if (!Query("INSERT INTO adjustments (range_id, position, label, code, offset_codes) VALUES ($1, $2, $3, $4, $5)",
                 {rangeId, Of(static_cast<std::int64_t>(a)), p.label, Of(p.code), Of(p.offsetCodes)}))
        return false;
    }
  }
  return true;
}

// Rebuilds a record from its row id, the reverse of WriteRun. It makes three queries for the run,
// its instruments and its ranges, and three more for each range, so a run of four ranges takes 3 +
// 4 * 3 = 15. If one of them fails the result is nullopt, never a record with parts left out.
std::optional<CalibrationRecord> SqlRecordStore::RunOfRow(std::int64_t rowId) {
  SqlRows run;
  // The LEFT JOIN keeps runs that have no session; an inner join would make them impossible to
  // load. The column numbers below follow this list, so a new column is best added at its end.
  if (!Query("SELECT r.run, coalesce(s.session, ''), r.kind, r.board_index, r.model, r.board_level, "
             "r.option_flags, r.board_info, r.program, r.version, r.operator, r.utc, r.offset_minutes, "
             "r.saved, r.backup_file, coalesce(r.asset_id, ''), r.ambient_celsius, r.ambient_humidity_percent, "
             "r.laboratory, r.laboratory_address, r.decision_rule, coalesce(r.certificate_number, ''), "
             "coalesce(r.due_date, '') "
             "FROM runs r LEFT JOIN sessions s ON s.id = r.session_id WHERE r.id = $1",
             {rowId}, run) ||
      run.rows.empty())
    return std::nullopt;
  CalibrationRecord r;
  r.run = run.Text(0, 0);
  r.session = run.Text(0, 1);
  // The CHECK on `kind` allows just two texts, so whatever is not "calibration" is a verification.
  r.kind = run.Text(0, 2) == "calibration" ? RecordKind::Calibration : RecordKind::Verification;
  r.boardIndex = run.Int32(0, 3);
  r.model = run.Int32(0, 4);
  r.boardLevel = run.Int32(0, 5);
  r.optionFlags = run.Int32(0, 6);
  r.boardInfoHex = run.Text(0, 7);
  r.program = run.Text(0, 8);
  r.version = run.Text(0, 9);
  r.operatorName = run.Text(0, 10);
  // Seconds are read in 64 bits, as they outgrow 32 bits in 2038; the offset in minutes is small.
  r.time = {run.Int(0, 11), run.Int32(0, 12)};
  r.saved = run.Int(0, 13) != 0;
  r.backupFile = run.Text(0, 14);
  r.assetId = run.Text(0, 15);
  // Real would turn NULL into 0.0, and a room whose temperature was not given would be reported at
  // 0 degrees.
  if (!run.IsNull(0, 16)) r.ambient.celsius = run.Real(0, 16);
  if (!run.IsNull(0, 17)) r.ambient.humidityPercent = run.Real(0, 17);
  r.laboratory = run.Text(0, 18);
  r.laboratoryAddress = run.Text(0, 19);
  // A rule name that is not recognized falls back to the simple rule, which is also the column's
  // default.
  r.rule = RuleOfName(run.Text(0, 20)).value_or(DecisionRule::Simple);
  r.certificateNumber = run.Text(0, 21);
  r.dueDate = run.Text(0, 22);

  SqlRows instruments;
  if (!Query("SELECT role, resource, maker, model, serial, firmware, identity, calibration_due FROM instruments "
             "WHERE run_id = $1 ORDER BY position",
             {rowId}, instruments))
    return std::nullopt;
  for (std::size_t i = 0; i < instruments.rows.size(); ++i)
    r.instruments.push_back({instruments.Text(i, 0), instruments.Text(i, 1), instruments.Text(i, 2),
                             instruments.Text(i, 3), instruments.Text(i, 4), instruments.Text(i, 5),
                             instruments.Text(i, 6), instruments.Text(i, 7)});
  SqlRows ranges;
  if (!Query("SELECT id, channel, input_config, unipolar, gain, made_worse FROM ranges WHERE run_id = $1 "
             "ORDER BY position",
             {rowId}, ranges))
    return std::nullopt;
  for (std::size_t g = 0; g < ranges.rows.size(); ++g) {
    RangeResult rr;
    rr.channel = ranges.Text(g, 1);
    rr.inputConfig = ranges.Int32(g, 2);
    rr.unipolar = ranges.Int32(g, 3);
    rr.gain = ranges.Int32(g, 4);
    rr.madeWorse = ranges.Int(g, 5) != 0;
    const SqlValue rangeId = ranges.Int(g, 0);
    SqlRows points, adjustments, budget;
    // Only the order by position matters to the result, since the loop below sends each point to
    // its list by the stage text.
    if (!Query("SELECT stage, label, expected_code, expected_volts, measured_code, measured_volts, error_codes, "
               "error_volts, tolerance_codes, tolerance_volts, verdict, u_volts, u_codes, u_includes_reference "
               "FROM points WHERE range_id = $1 ORDER BY stage, position",
               {rangeId}, points) ||
        !Query("SELECT source, distribution, standard_volts FROM budget_terms WHERE range_id = $1 ORDER BY position",
               {rangeId}, budget) ||
        !Query("SELECT label, code, offset_codes FROM adjustments WHERE range_id = $1 ORDER BY position", {rangeId},
               adjustments))
      return std::nullopt;
    for (std::size_t i = 0; i < points.rows.size(); ++i) {
      PointResult p;
      p.label = points.Text(i, 1);
      p.expectedCode = points.Int32(i, 2);
      p.expectedVolts = points.Real(i, 3);
      p.measuredCode = points.Int32(i, 4);
      if (!points.IsNull(i, 5)) p.measuredVolts = points.Real(i, 5);
      p.errorCodes = points.Int32(i, 6);
      p.errorVolts = points.Real(i, 7);
      p.toleranceCodes = points.Int32(i, 8);
      p.toleranceVolts = points.Real(i, 9);
      // FAIL leaves both flags false, and a conditional point does not count as a plain pass.
      p.pass = points.Text(i, 10) == "PASS";
      p.conditional = points.Text(i, 10) == "CONDITIONAL";
      p.uncertaintyVolts = points.Real(i, 11);
      p.uncertaintyCodes = points.Real(i, 12);
      p.uncertaintyIncludesReference = points.Int(i, 13) != 0;
      (points.Text(i, 0) == kStageFound ? rr.asFound : rr.asLeft).push_back(std::move(p));
    }
    for (std::size_t i = 0; i < budget.rows.size(); ++i)
      rr.budget.push_back({budget.Text(i, 0), budget.Text(i, 1), budget.Real(i, 2)});
    for (std::size_t i = 0; i < adjustments.rows.size(); ++i)
      rr.adjustment.push_back({adjustments.Text(i, 0), adjustments.Int32(i, 1), adjustments.Int32(i, 2)});
    r.ranges.push_back(std::move(rr));
  }
  return r;
}

// Loads the run whose id the query returns first. "No such run" and "the query failed" both come
// back as nullopt; the reason for a failure stays in lastError_.
std::optional<CalibrationRecord> SqlRecordStore::FirstRun(const std::string& sql,
                                                          const std::vector<SqlValue>& params) {
  SqlRows id;
  if (!Query(sql, params, id) || id.rows.empty()) return std::nullopt;
  return RunOfRow(id.Int(0, 0));
}

// Collects the ids first and then loads each run, so no statement has to stay open while others
// run. A failed query gives an empty list, and a run that cannot be loaded is left out.
std::vector<CalibrationRecord> SqlRecordStore::Runs(const RunFilter& filter) {
  SqlRows ids;
  std::vector<CalibrationRecord> runs;
  // An unset filter is passed as NULL, which makes its condition true for each row; the casts tell
  // PostgreSQL the type of a parameter that is only tested for NULL. The time limit is inclusive.
  // With a session filter, runs without a session drop out, because NULL equals nothing.
  if (!Query("SELECT r.id FROM runs r LEFT JOIN sessions s ON s.id = r.session_id "
             "WHERE (CAST($1 AS BIGINT) IS NULL OR r.board_index = $1) "
             "AND (CAST($2 AS BIGINT) IS NULL OR r.utc >= $2) "
             "AND (CAST($3 AS TEXT) IS NULL OR s.session = $3) ORDER BY r.id",
             {filter.board ? SqlValue{std::int64_t{*filter.board}} : SqlValue{},
              filter.sinceUnixSeconds ? SqlValue{*filter.sinceUnixSeconds} : SqlValue{},
              filter.session ? SqlValue{*filter.session} : SqlValue{}},
             ids))
    return runs;
  for (std::size_t i = 0; i < ids.rows.size(); ++i)
    if (auto r = RunOfRow(ids.Int(i, 0))) runs.push_back(std::move(*r));
  return runs;
}

std::optional<CalibrationRecord> SqlRecordStore::Run(const std::string& run) {
  return FirstRun("SELECT id FROM runs WHERE run = $1", {run});
}

// Goes by row id. Completing an older run keeps its id, so that does not make it the latest.
std::optional<CalibrationRecord> SqlRecordStore::Latest(int board) {
  return FirstRun("SELECT id FROM runs WHERE board_index = $1 ORDER BY id DESC LIMIT 1", {Of(board)});
}

// Goes by the time of the run, not by row id, so an older run imported later does not displace a
// newer pass. The offset is returned with it, so that the caller can work out the local date. The
// index on board, result and time serves this query.
std::optional<WallTime> SqlRecordStore::LastPassing(int board) {
  SqlRows last;
  if (!Query("SELECT utc, offset_minutes FROM runs WHERE board_index = $1 AND result = 'PASS' "
             "ORDER BY utc DESC LIMIT 1",
             {Of(board)}, last) ||
      last.rows.empty())
    return std::nullopt;
  return WallTime{last.Int(0, 0), last.Int32(0, 1)};
}

// Each board once, in ascending order; empty when there are no runs and also when the query fails.
std::vector<int> SqlRecordStore::Boards() {
  SqlRows rows;
  std::vector<int> boards;
  if (!Query("SELECT DISTINCT board_index FROM runs ORDER BY board_index", {}, rows)) return boards;
  for (std::size_t i = 0; i < rows.rows.size(); ++i) boards.push_back(rows.Int32(i, 0));
  return boards;
}

bool SqlRecordStore::MarkUnsent(const std::string& run, std::string& error) {
  // Looks up the row id in the same statement. Marking a run twice changes nothing, and a run id
  // that is not stored marks nothing and still returns true. SQLite needs the WHERE here, or it
  // could read ON CONFLICT as the condition of a join.
  if (Query("INSERT INTO unsent (run_id) SELECT id FROM runs WHERE run = $1 ON CONFLICT (run_id) DO NOTHING", {run}))
    return true;
  error = lastError_;
  return false;
}

// Lists the marked runs in the order of their row ids. Reading does not clear the marks: a run
// stays listed until MarkSent is called for it, so one whose sending failed turns up again.
std::vector<SqlRecordStore::UnsentRun> SqlRecordStore::Unsent() {
  SqlRows rows;
  std::vector<UnsentRun> unsent;
  if (!Query("SELECT r.id, r.status FROM unsent u JOIN runs r ON r.id = u.run_id ORDER BY r.id", {}, rows))
    return unsent;
  // The status is taken from this query because RunOfRow does not load it, and Put wants it as a
  // separate argument.
  for (std::size_t i = 0; i < rows.rows.size(); ++i)
    if (auto r = RunOfRow(rows.Int(i, 0))) unsent.push_back({std::move(*r), rows.Text(i, 1) == "complete"});
  return unsent;
}

// Takes away only the mark; the run itself stays in `runs`. A run that was not marked is no error.
bool SqlRecordStore::MarkSent(const std::string& run, std::string& error) {
  if (Query("DELETE FROM unsent WHERE run_id IN (SELECT id FROM runs WHERE run = $1)", {run})) return true;
  error = lastError_;
  return false;
}

}  // namespace kelm::records
