#pragma once
// The record store over a SQL database, the same tables and statements on
// every engine (see docs/records-database.md).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordStore.h"
#include "records/SqlDatabase.h"

namespace kelm::records {

// The schema's version this program makes and reads.
inline constexpr int kRecordSchemaVersion = 6;

// The SQL that takes a database of `version` - 1 to `version` (1: the
// tables from nothing), in the dialect's types; empty past the last.
std::string RecordSchemaSql(int version, SqlDialect dialect);

class SqlRecordStore final : public IRecordStore {
 public:
  // Reads the schema's version and migrates an older one; null with `error`
  // when the database holds tables of something else, or was made by a
  // newer version of the suite.
  static std::unique_ptr<SqlRecordStore> Open(std::unique_ptr<ISqlDatabase> db, std::string& error);

  bool BeginSession(const SessionInfo& session, std::string& error) override;
  bool EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                  std::string& error) override;
  bool Put(const CalibrationRecord& record, bool complete, std::string& error) override;
  bool PutAll(const std::vector<CalibrationRecord>& records, std::string& error) override;
  bool Certify(const std::vector<std::string>& runs, const std::string& prefix, std::string& number,
               std::string& error) override;
  std::vector<CalibrationRecord> Runs(const RunFilter& filter) override;
  std::optional<CalibrationRecord> Run(const std::string& run) override;
  std::optional<CalibrationRecord> Latest(int board) override;
  std::optional<WallTime> LastPassing(int board) override;
  std::vector<int> Boards() override;

  // Runs kept here for a lab's server that could not be reached: marked
  // when written, and sent later (a server's own records are never unsent).
  bool MarkUnsent(const std::string& run, std::string& error);
  struct UnsentRun {
    CalibrationRecord record;
    bool complete = false;
  };
  std::vector<UnsentRun> Unsent();
  bool MarkSent(const std::string& run, std::string& error);

  const std::string& Name() const { return db_->Name(); }

 private:
  explicit SqlRecordStore(std::unique_ptr<ISqlDatabase> db) : db_(std::move(db)) {}
  std::optional<int> SchemaVersion(std::string& error);
  bool Migrate(int from, std::string& error);
  bool Query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& rows);
  bool Query(const std::string& sql, const std::vector<SqlValue>& params);
  // A transaction of writes: `write` runs inside it, which is committed
  // when it returns true and rolled back otherwise.
  template <typename Write>
  bool Transaction(Write&& write, std::string& error);
  bool WriteRun(const CalibrationRecord& record, bool complete);
  std::optional<CalibrationRecord> RunOfRow(std::int64_t rowId);
  std::optional<CalibrationRecord> FirstRun(const std::string& sql, const std::vector<SqlValue>& params);

  std::unique_ptr<ISqlDatabase> db_;
  std::string lastError_;
};

}  // namespace kelm::records
