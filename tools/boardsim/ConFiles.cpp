#include "tools/boardsim/ConFiles.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common/board/BoardModels.h"
#include "platform/Paths.h"

namespace kelm::emu {
namespace {

// A name outside the family keeps a number without an emulated board in the
// list (an empty name would end it) while no program offers it.
constexpr const char* kNoBoardName = "NotEmulated";

// Written beside the target and renamed over it, so that a program reading
// the file meanwhile sees the old text or the new one.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string ConFileText(Emulator& emulator) {
  std::string text = "[Environment]\nBoardIniFile=None\n";
  const std::vector<int> boards = emulator.Boards();
  const int last = boards.empty() ? -1 : boards.back();
  for (int n = 0; n <= last; ++n) {
    const auto description = emulator.Description(n);
    text += "\n[Board" + std::to_string(n) + "]\n";
    if (description) {
      text += "BoardName=" + description->FamilyBoardName() + "\n";
      text += "BoardString=Emulated board " + std::to_string(n) + "\n";
    } else {
      text += std::string("BoardName=") + kNoBoardName + "\n";
      text += "BoardString=No emulated board\n";
    }
    text += "BoardCapsFile=None\n";
  }
  return text;
}

bool WriteConFiles(Emulator& emulator, const std::string& directory, std::string& error) {
  if (!MakeDirectories(directory)) {
    error = "cannot create the folder " + directory;
    return false;
  }
  const std::string text = ConFileText(emulator);
  std::vector<std::string> names{kEmulatedConFile};
  if (const auto board0 = emulator.Description(0))
    names.push_back(DefaultConFileName(board0->model, board0->variantV));
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    if (!WriteFile(path, text)) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace kelm::emu
