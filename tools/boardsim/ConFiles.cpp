/*
 * Turns the emulator's boards into configuration text and puts it on disk in two steps.
 * EmulatedBoards gathers the descriptions, ConFileText renders them, and ConFileUpdate::Prepare
 * writes that text to pending replacements held in files_. Commit then moves them into place, so
 * it must follow a Prepare that succeeded on the same object.
 */
#include "tools/boardsim/ConFiles.h"

#include "common/board/BoardModels.h"
#include "platform/Paths.h"

namespace kelm::emu {
namespace {

// A name outside the family keeps a number without an emulated board in the
// list (an empty name would end it) while no program offers it.
constexpr const char* kNoBoardName = "NotEmulated";

}  // namespace

BoardList EmulatedBoards(Emulator& emulator) {
  BoardList boards;
  for (int n : emulator.Boards())
    if (const auto description = emulator.Description(n)) boards[n] = *description;
  return boards;
}

std::string ConFileText(const BoardList& boards) {
  std::string text = "[Environment]\nBoardIniFile=None\n";
  // An empty list gives -1, so no board section is written. Boards 0 and 2 give sections 0, 1 and
  // 2, with 1 as the placeholder.
  const int last = boards.empty() ? -1 : boards.rbegin()->first;
  for (int n = 0; n <= last; ++n) {
    const auto board = boards.find(n);
    text += "\n[Board" + std::to_string(n) + "]\n";
    if (board != boards.end()) {
      text += "BoardName=" + board->second.FamilyBoardName() + "\n";
      text += "BoardString=Emulated board " + std::to_string(n) + "\n";
    } else {
      text += std::string("BoardName=") + kNoBoardName + "\n";
      text += "BoardString=No emulated board\n";
    }
    text += "BoardCapsFile=None\n";
  }
  return text;
}

bool ConFileUpdate::Prepare(const std::string& directory, const BoardList& boards,
                            std::string& error) {
  if (!MakeDirectories(directory)) {
    error = "cannot create the folder " + directory;
    return false;
  }
  const std::string text = ConFileText(boards);
  std::vector<std::string> names{kEmulatedConFile};
  // Both files carry the same full text; without a board 0 there is no model to name a default
  // file after.
  if (const auto board0 = boards.find(0); board0 != boards.end())
    names.push_back(DefaultConFileName(board0->second.model, board0->second.variantV));
  for (const std::string& name : names) {
    File file{directory + "/" + name, nullptr};
    file.replacement = std::make_unique<FileReplacement>(file.target);
    if (!file.replacement->IsOpen() || !file.replacement->Write(text.data(), text.size())) {
      error = "cannot write " + file.target;
      return false;
    }
    files_.push_back(std::move(file));
  }
  return true;
}

bool ConFileUpdate::Commit(std::string& error) {
  // Stops at the first failure with files_ still filled; the list is emptied once every rename has
  // worked.
  for (File& file : files_) {
    if (!file.replacement->Commit(false)) {
      error = "cannot write " + file.target;
      return false;
    }
  }
  files_.clear();
  return true;
}

}  // namespace kelm::emu
