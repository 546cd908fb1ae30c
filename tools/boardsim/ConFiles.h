#pragma once
// The configuration files that describe the emulated boards to the programs
// and the acquisition library.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"

namespace kelm::emu {

// The listing of every emulated board.
inline constexpr const char* kEmulatedConFile = "emulated.con";

using BoardList = std::map<int, BoardDescription>;

// The sound boards of the emulator.
BoardList EmulatedBoards(Emulator& emulator);

// The file text: one section per board number from 0 to the highest board.
std::string ConFileText(const BoardList& boards);

// The listing, and the default file of board 0's model, for a change of the
// boards: Prepare writes them beside their targets, Commit renames them into
// place once the boards have changed. Whatever is not committed is removed
// with the object, so a change that fails halfway leaves no file behind.
class ConFileUpdate {
 public:
  ConFileUpdate() = default;
  ConFileUpdate(const ConFileUpdate&) = delete;
  ConFileUpdate& operator=(const ConFileUpdate&) = delete;
  ~ConFileUpdate();
  // False with `error` set when a file cannot be written.
  bool Prepare(const std::string& directory, const BoardList& boards, std::string& error);
  bool Commit(std::string& error);

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // (temporary, target)
};

}  // namespace kelm::emu
