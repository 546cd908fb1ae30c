#pragma once
// What a wizard needs to keep records: where they go, our bench settings,
// the calendar clock, who works, the program's version and the report
// writer (drawn with Qt in gui/; none in tests that do not look at reports).

#include <string>

#include "records/BenchSettings.h"
#include "records/CalibrationRecord.h"
#include "records/DueDate.h"
#include "records/RecordStore.h"

namespace kelm::records {

class RunDetails;

class IReportWriter {
 public:
  virtual ~IReportWriter() = default;
  // Writes the record as a PDF and a self-contained HTML file; false with
  // `error` set when either could not be written.
  virtual bool Write(const CalibrationRecord& record, const std::string& pdfPath,
                     const std::string& htmlPath, std::string& error) = 0;
};

struct RecordServices {
  // Null when the records cannot be kept; `storeError` then says why, and
  // the operator is told before the first calibration goes on without them.
  IRecordStore* store;
  BenchSettings settings;
  IWallClock& wallClock;
  std::string operatorName;
  std::string version;
  IReportWriter* reportWriter = nullptr;
  // The program run (or automatic session) every record of it names.
  std::string session;
  std::string storeError;
  // The instruments of the automatic run going on, as they identified
  // themselves; empty otherwise, and the bench settings' text stands.
  std::vector<Instrument> instruments;
  // The board's asset id and the room, as given for the run; empty or
  // unknown otherwise.
  std::string assetId;
  Ambient ambient;
  // What the window asks of its program run (the operator, the board's
  // asset id, the room); null in a run without a window, which never asks.
  RunDetails* details = nullptr;
};

// The login name of the user running the program ($USER, else the password
// database), "unknown" when neither says.
std::string LoginName();
// A name for a new run that no other run on this machine shares.
std::string NewRunId(const WallTime& now);

}  // namespace kelm::records

namespace kelm {

// The Calibration menu's items of ours, well away from the board menus' ids.
inline constexpr int ID_CAL_VERIFY = 35101;
inline constexpr int ID_CAL_REPORT = 35102;
inline constexpr int ID_CAL_AUTOMATIC = 35103;
inline constexpr int ID_CAL_DETAILS = 35104;

}  // namespace kelm
