#pragma once
// Marks that outlive the program that set them: one per board, for what a
// program must finish or undo on that board when it ends without doing so
// itself (killed, crashed). The next program of the suite to take up the
// board with no other holder alive finds the mark and acts on it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace kelm {

using MarkPayload = std::vector<std::uint8_t>;

class IBoardMarks {
 public:
  virtual ~IBoardMarks() = default;
  // This program holds `board` from now until Release. When no other holder
  // is alive, the mark a gone holder left is returned (an empty payload is a
  // mark too); nothing when there is none or another holder still lives.
  virtual std::optional<MarkPayload> Hold(int board) = 0;
  // Sets the mark of `board`, replacing any; false when it cannot be kept.
  virtual bool Set(int board, std::span<const std::uint8_t> payload) = 0;
  virtual void Clear(int board) = 0;
  // Lets go of `board`; its mark stays for the next holder.
  virtual void Release(int board) = 0;
};

// Files in the runtime folder: "KELM_board<N>.pending" holds the mark, and
// every holder keeps a shared flock on "KELM_board<N>.hold", which the
// kernel drops when the holder ends, however it ends. A program that can
// lock that file exclusively knows it is the only holder.
class FileBoardMarks final : public IBoardMarks {
 public:
  // `directory` defaults to the runtime folder.
  explicit FileBoardMarks(std::string directory = {});
  std::optional<MarkPayload> Hold(int board) override;
  bool Set(int board, std::span<const std::uint8_t> payload) override;
  void Clear(int board) override;
  void Release(int board) override;
  std::string MarkPath(int board) const;

 private:
  std::string directory_;
  std::map<int, UniqueFd> holds_;
};

// Marks within one process; tests share one table between "programs".
class MemoryMarkTable {
 public:
  struct Board {
    int holders = 0;
    std::optional<MarkPayload> mark;
  };
  std::mutex mutex;
  std::map<int, Board> boards;
};

class MemoryBoardMarks final : public IBoardMarks {
 public:
  explicit MemoryBoardMarks(std::shared_ptr<MemoryMarkTable> table);
  ~MemoryBoardMarks() override;  // a program that ends lets go of its boards
  std::optional<MarkPayload> Hold(int board) override;
  bool Set(int board, std::span<const std::uint8_t> payload) override;
  void Clear(int board) override;
  void Release(int board) override;

 private:
  std::shared_ptr<MemoryMarkTable> table_;
  std::set<int> held_;
};

}  // namespace kelm
