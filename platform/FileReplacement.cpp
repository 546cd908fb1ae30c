#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kelm {
namespace {

// The file a path names: a symlink is followed, so that the file it points
// at is replaced and the link stays.
std::string ResolvedTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file is readable as the old one was, or as a file created anew.
mode_t ModeFor(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, int mode)
    : target_(ResolvedTarget(target)) {
  // A device, a FIFO or a folder is no file to put another in place of.
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
  std::vector<char> pattern(target_.begin(), target_.end());
  for (char c : std::string(".XXXXXX")) pattern.push_back(c);
  pattern.push_back('\0');
  fd_.Reset(mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd_) return;
  temporary_ = pattern.data();
  if (fchmod(fd_.Get(), mode == kModeOfTarget ? ModeFor(target_) : static_cast<mode_t>(mode)) != 0) {
    unlink(temporary_.c_str());
    fd_.Reset();
  }
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (!fd_) return;
  unlink(temporary_.c_str());
  fd_.Reset();
}

bool FileReplacement::Write(const void* data, std::size_t size) {
  if (!fd_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_.Get(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Abandon();
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FileReplacement::Commit(bool durable) {
  if (!fd_) return false;
  if ((durable && fsync(fd_.Get()) != 0) || rename(temporary_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return false;
  }
  fd_.Reset();
  if (durable) {
    UniqueFd folder(open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.Get());
  }
  return true;
}

}  // namespace kelm
