#pragma once
// Records of earlier versions (one JSON line per run stage, board<N>.jsonl)
// taken into a record store: the latest line of each run stands for it, and
// a line that is not a whole record is reported and skipped.

#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace kelm::records {

struct ImportResult {
  bool imported = false;  // the file's records are in the store
  std::size_t runs = 0;
  std::vector<std::string> warnings;  // one per line skipped, or why nothing was taken
};

// Reads the file (refused when it is not a regular file of this user's,
// writable by no one else: it is never opened then) and puts its runs into
// the store in one transaction. Taking a file in twice changes nothing.
ImportResult ImportJsonLines(IRecordStore& store, const std::string& path);

// Takes in every board<N>.jsonl of `folder` once, renaming each to
// board<N>.jsonl.imported when its records are in; what it skipped, or
// could not do.
std::vector<std::string> ImportLegacyFolder(IRecordStore& store, const std::string& folder);

}  // namespace kelm::records
