#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Paths.h"

namespace kelm {

FileInstanceLock::FileInstanceLock(std::string name, std::string directory)
    : path_(FileInFolder(directory.empty() ? RuntimeDir() : directory, name, ".lock")) {}

FileInstanceLock::~FileInstanceLock() { Release(); }

LockResult FileInstanceLock::Acquire() {
  if (fd_ >= 0) return LockResult::Acquired;
  if (path_.empty()) return LockResult::Failed;
  // The file is never removed: unlinking a lock file lets two programs lock
  // two different files of the same name.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockResult::Failed;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? LockResult::AlreadyHeld : LockResult::Failed;
  }
  fd_ = fd;
  return LockResult::Acquired;
}

void FileInstanceLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

bool MemoryLockTable::TryTake(const std::string& name) {
  std::lock_guard lock(mutex_);
  return held_.insert(name).second;
}

void MemoryLockTable::Give(const std::string& name) {
  std::lock_guard lock(mutex_);
  held_.erase(name);
}

MemoryInstanceLock::MemoryInstanceLock(std::shared_ptr<MemoryLockTable> table, std::string name)
    : table_(std::move(table)), name_(std::move(name)) {}

MemoryInstanceLock::~MemoryInstanceLock() { Release(); }

LockResult MemoryInstanceLock::Acquire() {
  if (held_) return LockResult::Acquired;
  held_ = table_->TryTake(name_);
  return held_ ? LockResult::Acquired : LockResult::AlreadyHeld;
}

void MemoryInstanceLock::Release() {
  if (!held_) return;
  table_->Give(name_);
  held_ = false;
}

}  // namespace kelm
