#pragma once
// A lab's server as the record store, with the bench's own database behind
// it: a record the server cannot take (it is down, the network is) goes to
// the bench's store marked unsent, and is sent the next time a write of any
// program of the suite reaches the server. The server keeps one row per run,
// so a record sent again after a crash is still there once. Certificate
// numbers come from the server alone.

#include <functional>
#include <memory>
#include <string>

#include "records/SqlRecordStore.h"

namespace kelm::records {

class ForwardingRecordStore final : public IRecordStore {
 public:
  using Connect = std::function<std::unique_ptr<IRecordStore>(std::string& error)>;
  // Tries the server at once (sending what waits); `local` is never null.
  ForwardingRecordStore(Connect connect, std::unique_ptr<SqlRecordStore> local);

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

  bool Connected() const { return remote_ != nullptr; }
  // Why the server was last not reached; empty while it is.
  const std::string& ServerError() const { return serverError_; }

 private:
  // The server, connected (and what waits sent) if it can be; null if not.
  // Only writes try to connect: a read never waits for a server that is down.
  IRecordStore* Reached();
  void Lost(const std::string& why);
  // Where reads go: the server while connected, else the bench's store.
  IRecordStore& Reader() { return remote_ ? *remote_ : *local_; }
  bool KeepLocally(const CalibrationRecord& record, bool complete, std::string& error);

  Connect connect_;
  std::unique_ptr<SqlRecordStore> local_;
  std::unique_ptr<IRecordStore> remote_;
  std::string serverError_;
};

}  // namespace kelm::records
