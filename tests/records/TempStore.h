/*
 * Opens a SQLite record store in a temporary folder and lends it out by pointer or reference while
 * keeping ownership; a failed open is reported but leaves the store null.
 */
#pragma once
// A record store of its own for one test, in a fresh folder.

#include <gtest/gtest.h>

#include <memory>

#include "records/SqliteRecordStore.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::records::test {

class TempStore {
 public:
  TempStore() {
    std::string error;
    store_ = OpenSqliteRecords(folder_.Path() + "/records.sqlite", error);
    EXPECT_TRUE(store_) << error;
  }
  SqlRecordStore* Get() { return store_.get(); }
  SqlRecordStore& operator*() { return *store_; }
  SqlRecordStore* operator->() { return store_.get(); }
  const std::string& Folder() const { return folder_.Path(); }
  std::vector<CalibrationRecord> Runs(int board) { return store_->Runs({board, std::nullopt, std::nullopt}); }

 private:
  // Declared before the store so that the store is destroyed first, while its folder still exists.
  emu::test::TempFolder folder_;
  std::unique_ptr<SqlRecordStore> store_;
};

}  // namespace kelm::records::test
