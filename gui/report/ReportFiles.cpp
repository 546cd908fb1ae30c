/*
 * Checks whether a report can be written at a path, and writes it so that the name changes from
 * the old file to the complete new one in one step. Both jobs make a hidden temporary file in the
 * target's folder: the check removes it at once, the writing fills it and renames it over the
 * target. The check tells only how things stand at that moment, so the writing reports its own
 * failures.
 */
#include "gui/report/ReportFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace kelm::report {
namespace {

std::string Folder(const std::string& path) {
  // A bare "report.pdf" has no folder part and gives "."; "out/report.pdf" gives "out".
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Reads errno, so it must be called before another system call can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new file, never one that was there, beside `path` and hidden; -1 with
// `error` set.
int CreateTemporary(const std::string& path, std::string& name, std::string& error) {
  const std::filesystem::path target(path);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For "out/report.pdf" this is a name like "out/.report.pdf.123.tmp". It stays in the same
    // folder because rename() cannot cross file systems.
    name = (target.parent_path() / ("." + target.filename().string() + "." +
                                    std::to_string(random() % 1000000000) + ".tmp"))
               .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    // Only a name already taken is worth another try.
    if (errno != EEXIST) {
      error = SystemError(path);
      return -1;
    }
  }
  error = Folder(path) + ": no new file name could be made";
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
    // other 6.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string ReportFileProblem(const std::string& path) {
  const std::string folder = Folder(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return SystemError(folder);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  // lstat() looks at a link itself, where stat() would describe the file behind it.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link: name the file itself";
    if (S_ISDIR(st.st_mode)) return path + " is a folder";
    if (S_ISFIFO(st.st_mode)) return path + " is a FIFO";
    if (!S_ISREG(st.st_mode)) return path + " is not a plain file";
  } else if (errno != ENOENT) {
    return SystemError(path);
  }
  // Whether the folder takes a new file is known only by making one.
  std::string name, error;
  const int fd = CreateTemporary(path, name, error);
  if (fd < 0) return error;
  ::close(fd);
  ::unlink(name.c_str());
  return {};
}

bool PlainFileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error) {
  std::string name;
  const int fd = CreateTemporary(path, name, error);
  if (fd < 0) return false;
  // The bytes are synced before the rename, so the new name is not given to contents still
  // unwritten.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) error = SystemError(path);
  // A failed close counts too, but does not overwrite an earlier error.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = SystemError(path);
  }
  if (!ok) {
    ::unlink(name.c_str());
    return false;
  }
  // rename() replaces the name itself: a link put there since the check is
  // replaced, never followed.
  if (::rename(name.c_str(), path.c_str()) != 0) {
    error = SystemError(path);
    ::unlink(name.c_str());
    return false;
  }
  return true;
}

}  // namespace kelm::report
