#pragma once
// The records of one program run: the store opened where the programs keep
// it, the JSON Lines files of earlier versions taken in once, and the run's
// session begun now and ended when it goes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/DueDate.h"
#include "records/RecordStore.h"

namespace kelm::records {

class ProgramRecords {
 public:
  // `legacyFolder` holds the board<N>.jsonl files of earlier versions;
  // `server`, when not empty, names a lab's records server (see OpenRecordStore).
  ProgramRecords(SessionInfo session, IWallClock& clock, const std::string& databasePath,
                 const std::string& legacyFolder, const std::string& server);
  ~ProgramRecords();
  ProgramRecords(const ProgramRecords&) = delete;
  ProgramRecords& operator=(const ProgramRecords&) = delete;

  // Null when the records cannot be kept; Error() says why.
  IRecordStore* Store() { return store_.get(); }
  const std::string& Error() const { return error_; }
  const std::string& Session() const { return session_.id; }
  // What the import of earlier files skipped or could not do.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // How the session ended, written when it goes ("Closed" unless told).
  void SetOutcome(std::string outcome) { outcome_ = std::move(outcome); }

 private:
  SessionInfo session_;
  IWallClock& clock_;
  std::unique_ptr<IRecordStore> store_;
  std::string error_;
  std::vector<std::string> warnings_;
  std::string outcome_ = "Closed";
};

// The bench's own database at `databasePath` or, with `server` (our
// [Records] Database=), the lab's server with that database behind it for
// what the server cannot take. A server not reached is a warning: its
// records wait on the bench. Null with `error` when the bench's own
// database cannot be used.
std::unique_ptr<IRecordStore> OpenRecordStore(const std::string& databasePath, const std::string& server,
                                              std::string& error, std::vector<std::string>& warnings);

// What the board's runs of one session recorded, as one record: every range
// they calibrated with its as-found and as-left points, saved only if each
// was, due at the earliest due date if each run has one; none when the
// session left no run of the board.
std::optional<CalibrationRecord> SessionRecord(IRecordStore& store, int board, const std::string& session);

// This machine's name, empty when it has none.
std::string HostName();

}  // namespace kelm::records
