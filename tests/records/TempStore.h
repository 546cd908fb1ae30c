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
    store_ = SqliteRecordStore::Open(folder_.Path() + "/records.sqlite", error);
    EXPECT_TRUE(store_) << error;
  }
  SqliteRecordStore* Get() { return store_.get(); }
  SqliteRecordStore& operator*() { return *store_; }
  SqliteRecordStore* operator->() { return store_.get(); }
  const std::string& Folder() const { return folder_.Path(); }
  std::vector<CalibrationRecord> Runs(int board) { return store_->Runs({board, std::nullopt, std::nullopt}); }

 private:
  emu::test::TempFolder folder_;
  std::unique_ptr<SqliteRecordStore> store_;
};

}  // namespace kelm::records::test
