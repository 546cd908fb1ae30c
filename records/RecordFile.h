#pragma once
// The records of one board as earlier versions kept them, before the record
// store: a JSON Lines file that only grows, now read only to take it into
// the store (and written by the tests that make such files). Each record
// goes to the file in a single write of one whole line, so a program killed
// meanwhile leaves every earlier record as it was; a line torn by a crash
// of the machine or a full disk is skipped on reading, with a warning, and
// the next record starts on a line of its own.

#include <string>
#include <vector>

#include "records/CalibrationRecord.h"

namespace kelm::records {

// $XDG_DATA_HOME/KELM/zov73er/records.
std::string RecordsDir();
// The file of board `index` in `directory`: "board<index>.jsonl".
std::string RecordFilePath(const std::string& directory, int index);

// Appends the record, creating the folder and the file as needed, and makes
// it durable before returning. False, with `error` set, when it did not
// reach the file whole.
bool AppendRecord(const std::string& path, const CalibrationRecord& record, std::string& error);

struct RecordLog {
  std::vector<CalibrationRecord> records;  // in the order written
  std::vector<std::string> warnings;       // one per line skipped
};
// A missing file is an empty log.
RecordLog ReadRecords(const std::string& path);

// The latest record of each run, in the order the runs began: a run's later
// record (the as-left points added) stands for its earlier ones.
std::vector<CalibrationRecord> LatestOfEachRun(const std::vector<CalibrationRecord>& records);

}  // namespace kelm::records
