#include "platform/BoardMarks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileReplacement.h"
#include "platform/Flock.h"
#include "platform/Paths.h"

namespace kelm {
namespace {

// A mark is a few kilobytes; anything larger is no mark of ours.
constexpr off_t kMaxMarkBytes = 64 * 1024;

// The mark file as it stands, if it is a regular file of this user's own;
// the runtime folder is private, but a mark is read without trusting it.
std::optional<MarkPayload> ReadMark(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size > kMaxMarkBytes)
    return MarkPayload{};  // there is a mark, even if its contents are lost
  MarkPayload payload(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < payload.size()) {
    const ssize_t n = read(fd.Get(), payload.data() + done, payload.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  payload.resize(done);
  return payload;
}

}  // namespace

FileBoardMarks::FileBoardMarks(std::string directory)
    : directory_(directory.empty() ? RuntimeDir() : std::move(directory)) {}

std::string FileBoardMarks::MarkPath(int board) const {
  return FileInFolder(directory_, "KELM_board" + std::to_string(board), ".pending");
}

std::optional<MarkPayload> FileBoardMarks::Hold(int board) {
  if (holds_.count(board) != 0) return std::nullopt;
  const std::string holdPath =
      FileInFolder(directory_, "KELM_board" + std::to_string(board), ".hold");
  if (holdPath.empty()) return std::nullopt;
  UniqueFd hold(open(holdPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!hold) return std::nullopt;
  std::optional<MarkPayload> left;
  if (Flock(hold.Get(), LOCK_EX | LOCK_NB)) left = ReadMark(MarkPath(board));
  // From here on others see a live holder (and cannot lock exclusively).
  if (!Flock(hold.Get(), LOCK_SH)) return std::nullopt;
  holds_[board] = std::move(hold);
  return left;
}

bool FileBoardMarks::Set(int board, std::span<const std::uint8_t> payload) {
  const std::string path = MarkPath(board);
  if (path.empty()) return false;
  // Replaced whole: a program killed while it writes leaves the old mark.
  FileReplacement file(path, 0600);
  return file.Write(payload.data(), payload.size()) && file.Commit(false);
}

void FileBoardMarks::Clear(int board) {
  const std::string path = MarkPath(board);
  if (!path.empty()) unlink(path.c_str());
}

void FileBoardMarks::Release(int board) { holds_.erase(board); }

MemoryBoardMarks::MemoryBoardMarks(std::shared_ptr<MemoryMarkTable> table)
    : table_(std::move(table)) {}

MemoryBoardMarks::~MemoryBoardMarks() {
  while (!held_.empty()) Release(*held_.begin());
}

std::optional<MarkPayload> MemoryBoardMarks::Hold(int board) {
  if (held_.count(board) != 0) return std::nullopt;
  std::lock_guard guard(table_->mutex);
  MemoryMarkTable::Board& b = table_->boards[board];
  held_.insert(board);
  return b.holders++ == 0 ? b.mark : std::nullopt;
}

bool MemoryBoardMarks::Set(int board, std::span<const std::uint8_t> payload) {
  std::lock_guard guard(table_->mutex);
  table_->boards[board].mark = MarkPayload(payload.begin(), payload.end());
  return true;
}

void MemoryBoardMarks::Clear(int board) {
  std::lock_guard guard(table_->mutex);
  table_->boards[board].mark.reset();
}

void MemoryBoardMarks::Release(int board) {
  if (held_.erase(board) == 0) return;
  std::lock_guard guard(table_->mutex);
  --table_->boards[board].holders;
}

}  // namespace kelm
