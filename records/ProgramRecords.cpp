/*
 * Opens the record store for a program, brackets the program's run with a session, and joins the
 * session's runs into one record. The bench's database is opened first, since the forwarding store
 * needs it to fall back on. Constructing a ProgramRecords begins the session and destroying it
 * ends it, so the clock passed in must outlive the object.
 */
#include "records/ProgramRecords.h"

#include <unistd.h>

#include <algorithm>

#include "records/ForwardingRecordStore.h"
#include "records/PostgresRecordStore.h"
#include "records/RecordImport.h"
#include "records/SqliteRecordStore.h"

namespace kelm::records {

std::unique_ptr<IRecordStore> OpenRecordStore(const std::string& databasePath, const std::string& server,
                                              std::string& error, std::vector<std::string>& warnings) {
  std::unique_ptr<SqlRecordStore> local = OpenSqliteRecords(databasePath, error);
  if (!local || server.empty()) return local;
  // The server's name is captured by value: the forwarding store keeps this function and calls it
  // again on later writes, after the parameter is gone.
  auto forwarding = std::make_unique<ForwardingRecordStore>(
      [server](std::string& why) -> std::unique_ptr<IRecordStore> { return OpenPostgresRecords(server, why); },
      std::move(local));
  if (!forwarding->Connected())
    warnings.push_back(forwarding->ServerError() + "\nRecords are kept on this bench and sent when it is reached.");
  return forwarding;
}

ProgramRecords::ProgramRecords(SessionInfo session, IWallClock& clock, const std::string& databasePath,
                               const std::string& legacyFolder, const std::string& server)
    : session_(std::move(session)), clock_(clock) {
  store_ = OpenRecordStore(databasePath, server, error_, warnings_);
  if (!store_) return;
  warnings_ = ImportLegacyFolder(*store_, legacyFolder);
  std::string error;
  // A session that could not be recorded is only a warning; the store stays open for the runs.
  if (!store_->BeginSession(session_, error)) warnings_.push_back("the session was not recorded: " + error);
}

ProgramRecords::~ProgramRecords() {
  std::string ignored;
  if (store_) store_->EndSession(session_.id, clock_.Now(), outcome_, ignored);
}

std::optional<CalibrationRecord> SessionRecord(IRecordStore& store, int board, const std::string& session) {
  std::optional<CalibrationRecord> whole;
  for (const CalibrationRecord& r : store.Runs({board, std::nullopt, session})) {
    if (!whole) {
      // The first run supplies every field not merged below.
      whole = r;
      continue;
    }
    whole->ranges.insert(whole->ranges.end(), r.ranges.begin(), r.ranges.end());
    whole->saved = whole->saved && r.saved;
    // The first backup file named by a run is kept.
    if (whole->backupFile.empty()) whole->backupFile = r.backupFile;
    // The board is due when its first range is: a run without a date (one
    // that failed) leaves the whole without one.
    whole->dueDate = whole->dueDate.empty() || r.dueDate.empty() ? "" : std::min(whole->dueDate, r.dueDate);
  }
  return whole;
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the zeroed buffer, so a name cut short still ends in a null.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace kelm::records
