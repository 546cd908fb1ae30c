#include "tools/boardsim/ConFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/board/BoardModels.h"
#include "platform/Paths.h"

namespace kelm::emu {
namespace {

// A name outside the family keeps a number without an emulated board in the
// list (an empty name would end it) while no program offers it.
constexpr const char* kNoBoardName = "NotEmulated";

// Writes `text` to a fresh temporary beside `path`; its name, or empty with
// `error` set.
std::string WriteTemporary(const std::string& path, const std::string& text, std::string& error) {
  std::string temporary = path + ".tmpXXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return {};
  }
  bool written = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  const int failure = errno;
  ::close(fd);
  if (!written) {
    error = "cannot write " + path + ": " + std::strerror(failure);
    ::unlink(temporary.c_str());
    return {};
  }
  return temporary;
}

}  // namespace

BoardList EmulatedBoards(Emulator& emulator) {
  BoardList boards;
  for (int n : emulator.Boards())
    if (const auto description = emulator.Description(n)) boards[n] = *description;
  return boards;
}

std::string ConFileText(const BoardList& boards) {
  std::string text = "[Environment]\nBoardIniFile=None\n";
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

ConFileUpdate::~ConFileUpdate() {
  for (const auto& [temporary, target] : files_) ::unlink(temporary.c_str());
}

bool ConFileUpdate::Prepare(const std::string& directory, const BoardList& boards,
                            std::string& error) {
  if (!MakeDirectories(directory)) {
    error = "cannot create the folder " + directory;
    return false;
  }
  const std::string text = ConFileText(boards);
  std::vector<std::string> names{kEmulatedConFile};
  if (const auto board0 = boards.find(0); board0 != boards.end())
    names.push_back(DefaultConFileName(board0->second.model, board0->second.variantV));
  for (const std::string& name : names) {
    const std::string target = directory + "/" + name;
    const std::string temporary = WriteTemporary(target, text, error);
    if (temporary.empty()) return false;
    files_.emplace_back(temporary, target);
  }
  return true;
}

bool ConFileUpdate::Commit(std::string& error) {
  while (!files_.empty()) {
    const auto& [temporary, target] = files_.front();
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
      error = "cannot write " + target + ": " + std::strerror(errno);
      return false;
    }
    files_.erase(files_.begin());
  }
  return true;
}

}  // namespace kelm::emu
