#pragma once
// What a wizard needs to keep records: where they go, our bench settings,
// the calendar clock, who works, the program's version and the report
// writer (drawn with Qt in gui/; none in tests that do not look at reports).

#include <string>

#include "records/BenchSettings.h"
#include "records/CalibrationRecord.h"
#include "records/DueDate.h"

namespace kelm::records {

class IReportWriter {
 public:
  virtual ~IReportWriter() = default;
  // Writes the record as a PDF and a self-contained HTML file; false with
  // `error` set when either could not be written.
  virtual bool Write(const CalibrationRecord& record, const std::string& pdfPath,
                     const std::string& htmlPath, std::string& error) = 0;
};

struct RecordServices {
  std::string directory;  // RecordsDir() in the programs
  BenchSettings settings;
  IWallClock& wallClock;
  std::string operatorName;
  std::string version;
  IReportWriter* reportWriter = nullptr;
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

}  // namespace kelm
