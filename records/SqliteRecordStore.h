#pragma once
// The record store in one SQLite database file: the embedded default, in the
// user's data folder. WAL mode, so that a reader never waits for a writer and
// a commit is one appended frame; synchronous=FULL, so that a run reported
// written survives a power cut; a busy timeout, so that two programs of the
// suite writing at once take turns instead of failing.

#include <memory>
#include <string>

#include "records/SqlRecordStore.h"

namespace kelm::records {

// $XDG_DATA_HOME/KELM/zov73er/records.sqlite.
std::string RecordDatabasePath();

// Opens the database, creating it (and its folder, 0700) when missing and
// migrating an older schema. Null, with `error` telling the operator why,
// when the file or its folder is unsafe to use (a symlink, not a regular
// file or folder, another user's, writable by others), when it is not a
// database of ours or is damaged (left as it is, never overwritten), or
// when it was made by a newer version of the suite.
std::unique_ptr<SqlRecordStore> OpenSqliteRecords(const std::string& path, std::string& error);

}  // namespace kelm::records
