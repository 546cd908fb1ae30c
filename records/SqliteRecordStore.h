#pragma once
// The record store in one SQLite database file: the embedded default, in the
// user's data folder. WAL mode, so that a reader never waits for a writer and
// a commit is one appended frame; synchronous=FULL, so that a run reported
// written survives a power cut; a busy timeout, so that two programs of the
// suite writing at once take turns instead of failing.

#include <memory>
#include <string>

#include "records/RecordStore.h"

struct sqlite3;

namespace kelm::records {

// $XDG_DATA_HOME/KELM/zov73er/records.sqlite.
std::string RecordDatabasePath();

// The schema's version this program makes and reads.
inline constexpr int kRecordSchemaVersion = 1;

class SqliteRecordStore final : public IRecordStore {
 public:
  // Opens the database, creating it (and its folder, 0700) when missing and
  // migrating an older schema. Null, with `error` telling the operator why,
  // when the file or its folder is unsafe to use (a symlink, not a regular
  // file or folder, another user's, writable by others), when it is not a
  // database or is damaged (left as it is, never overwritten), or when it
  // was made by a newer version of the suite.
  static std::unique_ptr<SqliteRecordStore> Open(const std::string& path, std::string& error);
  ~SqliteRecordStore() override;
  SqliteRecordStore(const SqliteRecordStore&) = delete;
  SqliteRecordStore& operator=(const SqliteRecordStore&) = delete;

  bool BeginSession(const SessionInfo& session, std::string& error) override;
  bool EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                  std::string& error) override;
  bool Put(const CalibrationRecord& record, bool complete, std::string& error) override;
  bool PutAll(const std::vector<CalibrationRecord>& records, std::string& error) override;
  std::vector<CalibrationRecord> Runs(const RunFilter& filter) override;
  std::optional<CalibrationRecord> Run(const std::string& run) override;
  std::optional<CalibrationRecord> Latest(int board) override;
  std::optional<WallTime> LastPassing(int board) override;
  std::vector<int> Boards() override;

  const std::string& Path() const { return path_; }

 private:
  SqliteRecordStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // The schema's version; none, with `error`, when the file is not one of
  // our databases or is newer than this program.
  std::optional<int> SchemaVersion(std::string& error);
  bool Migrate(int from, std::string& error);
  // One run's rows, inside a transaction begun by the caller.
  bool WriteRun(const CalibrationRecord& record, bool complete);
  std::optional<CalibrationRecord> RunOfRow(std::int64_t rowId);

  sqlite3* db_;
  std::string path_;
};

// The schema's SQL of each version, from an empty database to version 1 and
// so on: what a lab's own queries can rely on (see docs/records-database.md).
const char* RecordSchemaSql(int version);

}  // namespace kelm::records
