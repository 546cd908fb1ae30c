#include "records/ForwardingRecordStore.h"

#include <algorithm>

namespace kelm::records {

ForwardingRecordStore::ForwardingRecordStore(Connect connect, std::unique_ptr<SqlRecordStore> local)
    : connect_(std::move(connect)), local_(std::move(local)) {
  Reached();
}

IRecordStore* ForwardingRecordStore::Reached() {
  if (!remote_) {
    std::string error;
    remote_ = connect_(error);
    if (!remote_) {
      serverError_ = error;
      return nullptr;
    }
    serverError_.clear();
  }
  // What waits goes first, in the order it was written, so that a run's
  // completion never arrives before its save.
  for (const SqlRecordStore::UnsentRun& unsent : local_->Unsent()) {
    std::string error;
    if (!remote_->Put(unsent.record, unsent.complete, error)) {
      Lost(error);
      return nullptr;
    }
    // Sent: forgotten here. Killed before this, it is sent again and the
    // server still keeps one row of it.
    local_->MarkSent(unsent.record.run, error);
  }
  return remote_.get();
}

void ForwardingRecordStore::Lost(const std::string& why) {
  remote_.reset();
  serverError_ = why;
}

bool ForwardingRecordStore::KeepLocally(const CalibrationRecord& record, bool complete, std::string& error) {
  return local_->Put(record, complete, error) && local_->MarkUnsent(record.run, error);
}

bool ForwardingRecordStore::BeginSession(const SessionInfo& session, std::string& error) {
  if (IRecordStore* server = Reached(); server && server->BeginSession(session, error)) return true;
  return local_->BeginSession(session, error);
}

bool ForwardingRecordStore::EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                                       std::string& error) {
  if (IRecordStore* server = Reached(); server && server->EndSession(session, end, outcome, error)) return true;
  return local_->EndSession(session, end, outcome, error);
}

bool ForwardingRecordStore::Put(const CalibrationRecord& record, bool complete, std::string& error) {
  if (IRecordStore* server = Reached()) {
    if (server->Put(record, complete, error)) return true;
    Lost(error);
  }
  return KeepLocally(record, complete, error);
}

bool ForwardingRecordStore::PutAll(const std::vector<CalibrationRecord>& records, std::string& error) {
  if (IRecordStore* server = Reached()) {
    if (server->PutAll(records, error)) return true;
    Lost(error);
  }
  return std::all_of(records.begin(), records.end(),
                     [&](const CalibrationRecord& r) { return KeepLocally(r, Complete(r), error); });
}

// A number is unique only where it is issued, and the benches of a lab share
// the server's sequence alone: a bench numbering from its own database would
// repeat another bench's numbers. So the server issues every number, and a
// bench that cannot reach it issues none; the report then says its number is
// not issued, and a report of the same run written once the server is back
// gets one (the run has reached the server by then: what waits goes first).
bool ForwardingRecordStore::Certify(const std::vector<std::string>& runs, const std::string& prefix,
                                    std::string& number, std::string& error) {
  number.clear();
  if (IRecordStore* server = Reached()) {
    if (!server->Certify(runs, prefix, number, error)) {
      Lost(error);
      return false;
    }
    // The bench's copies take it too: a report written while the server is
    // down later still prints the number its certificate has.
    for (const std::string& run : runs)
      if (std::optional<CalibrationRecord> copy = local_->Run(run); copy && copy->certificateNumber != number) {
        copy->certificateNumber = number;
        std::string ignored;
        local_->Put(*copy, Complete(*copy), ignored);
      }
    return true;
  }
  error = "only the laboratory's records server issues them, and it was not reached (" + serverError_ +
          "); a report written once it is gets one";
  return false;
}

std::vector<CalibrationRecord> ForwardingRecordStore::Runs(const RunFilter& filter) { return Reader().Runs(filter); }
std::optional<CalibrationRecord> ForwardingRecordStore::Run(const std::string& run) { return Reader().Run(run); }
std::optional<CalibrationRecord> ForwardingRecordStore::Latest(int board) { return Reader().Latest(board); }
std::optional<WallTime> ForwardingRecordStore::LastPassing(int board) { return Reader().LastPassing(board); }
std::vector<int> ForwardingRecordStore::Boards() { return Reader().Boards(); }

}  // namespace kelm::records
