#pragma once
// kelm-records: the calibration records of this machine from the command
// line, for a lab's scripts, its spreadsheets and its cron jobs.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "records/RecordServices.h"
#include "records/RecordStore.h"

namespace kelm::records {

// The exit codes.
inline constexpr int kRecordsOk = 0;
inline constexpr int kRecordsPastDue = 1;  // `due`: a board is past its due date
inline constexpr int kRecordsUsage = 2;
inline constexpr int kRecordsFailed = 3;   // no such run, a file or the store unusable

extern const char* const kRecordsUsageText;

struct RecordsCommandServices {
  // Opens the store when a command needs it; null with `error` when it cannot.
  std::function<IRecordStore*(std::string& error)> store;
  IWallClock& clock;
  int dueMonths;
  // Made when `report` needs it (it draws with Qt); null when none can be.
  std::function<IReportWriter*()> reportWriter;
  // What a report's certificate number starts with ([Certificate] Prefix=).
  std::string certificatePrefix;
};

// Runs one command line (without the program's name).
int RunRecordsCommand(const std::vector<std::string>& args, RecordsCommandServices& services, std::ostream& out,
                      std::ostream& err);

}  // namespace kelm::records
