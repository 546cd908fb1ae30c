#pragma once
// The configuration files that describe the emulated boards to the programs
// and the acquisition library.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/FileReplacement.h"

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
  // False with `error` set when a file cannot be written.
  bool Prepare(const std::string& directory, const BoardList& boards, std::string& error);
  bool Commit(std::string& error);

 private:
  struct File {
    std::string target;
    std::unique_ptr<FileReplacement> replacement;
  };
  std::vector<File> files_;
};

}  // namespace kelm::emu
