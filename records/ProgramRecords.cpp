#include "records/ProgramRecords.h"

#include <unistd.h>

#include "records/RecordImport.h"
#include "records/SqliteRecordStore.h"

namespace kelm::records {

ProgramRecords::ProgramRecords(SessionInfo session, IWallClock& clock, const std::string& databasePath,
                               const std::string& legacyFolder)
    : session_(std::move(session)), clock_(clock) {
  store_ = OpenSqliteRecords(databasePath, error_);
  if (!store_) return;
  warnings_ = ImportLegacyFolder(*store_, legacyFolder);
  std::string error;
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
      whole = r;
      continue;
    }
    whole->ranges.insert(whole->ranges.end(), r.ranges.begin(), r.ranges.end());
    whole->saved = whole->saved && r.saved;
    if (whole->backupFile.empty()) whole->backupFile = r.backupFile;
  }
  return whole;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace kelm::records
