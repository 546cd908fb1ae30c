#pragma once
// Where calibration records are kept: one interface, whatever database holds
// them. A run is one row that a later stage completes in place (a save's
// record, then its as-left points), never a second copy; each write is one
// transaction, so a program killed meanwhile leaves every run whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/CalibrationRecord.h"

namespace kelm::records {

// One program run or one automatic session.
struct SessionInfo {
  std::string id;  // NewRunId() made once per process
  std::string program;
  std::string version;
  std::string host;
  std::string operatorName;
  WallTime start;
};

// Which runs a listing shows; unset fields do not filter.
struct RunFilter {
  std::optional<int> board;
  std::optional<std::int64_t> sinceUnixSeconds;
  std::optional<std::string> session;
};

class IRecordStore {
 public:
  virtual ~IRecordStore() = default;

  // False, with `error` set, when the session could not be written.
  virtual bool BeginSession(const SessionInfo& session, std::string& error) = 0;
  virtual bool EndSession(const std::string& session, const WallTime& end, const std::string& outcome,
                          std::string& error) = 0;
  // The record of a run, new or completing the run of the same id: made
  // durable before returning. `complete` says the run has reached its last
  // stage; until then it is kept as a run in progress.
  virtual bool Put(const CalibrationRecord& record, bool complete, std::string& error) = 0;
  // Records written elsewhere (an import), all in one transaction, each
  // kept as Complete() says.
  virtual bool PutAll(const std::vector<CalibrationRecord>& records, std::string& error) = 0;

  // The number of the certificate (the report) that stands for `runs`, in
  // one transaction: the number one of them has already, since a report
  // written again is the same certificate, else `prefix` and the next value
  // of the records' sequence, six digits and zero padded ("KL-000042").
  // The runs that lack a number are given it. False with `error` when no
  // number was issued; `number` is then empty.
  virtual bool Certify(const std::vector<std::string>& runs, const std::string& prefix, std::string& number,
                       std::string& error) = 0;

  // The runs asked for, in the order they began.
  virtual std::vector<CalibrationRecord> Runs(const RunFilter& filter) = 0;
  virtual std::optional<CalibrationRecord> Run(const std::string& run) = 0;
  // The run of the board begun last, if any.
  virtual std::optional<CalibrationRecord> Latest(int board) = 0;
  // The time of the board's latest passing run, which its due date counts from.
  virtual std::optional<WallTime> LastPassing(int board) = 0;
  // The boards with any record.
  virtual std::vector<int> Boards() = 0;
};

}  // namespace kelm::records
