/*
 * Guards against a second running instance with a named lock, held either as an flock on a file or
 * as an entry in a table shared within the process. Both kinds keep their own held state (fd_ or
 * held_), which makes a repeated Acquire succeed at once and a Release without a lock do nothing.
 * The destructors call Release, so a lock ends with its object at the latest.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Flock.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace kelm {

// With no folder from either source path_ stays empty, which Acquire reports. The name is escaped,
// so "a/b" becomes the file "a%2Fb.lock".
FileInstanceLock::FileInstanceLock(std::string name, std::string directory)
    : path_(FileInFolder(directory.empty() ? RuntimeDir() : directory, name, ".lock")) {}

FileInstanceLock::~FileInstanceLock() { Release(); }

LockResult FileInstanceLock::Fail(const std::string& why) {
  problem_ = "The lock file " + (path_.empty() ? std::string("of the program") : path_) +
             " cannot be used: " + why + ".";
  return LockResult::Failed;
}

LockResult FileInstanceLock::Acquire() {
  // A second open would get its own flock, which conflicts with the one already held here, and the
  // holder would be told AlreadyHeld.
  if (fd_ >= 0) return LockResult::Acquired;
  problem_.clear();
  if (path_.empty()) return Fail("there is no runtime folder of this user's own");
  // The file is never removed: unlinking a lock file lets two programs lock
  // two different files of the same name.
  UniqueFd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) {
    switch (errno) {
      case ELOOP: return Fail("it is a symbolic link");
      case EISDIR: return Fail("it is a folder");
      default: return Fail(std::strerror(errno));
    }
  }
  // Someone else's file, or one that is no file, could be held or replaced
  // by others: it guards nothing.
  struct stat st {};
  // Checks the open descriptor, not the path, so the file examined is the one that gets locked.
  if (fstat(fd.Get(), &st) != 0) return Fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail("it is not a regular file");
  if (st.st_uid != geteuid()) return Fail("it belongs to another user");
  if (!Flock(fd.Get(), LOCK_EX | LOCK_NB))
    return errno == EWOULDBLOCK ? LockResult::AlreadyHeld : Fail(std::strerror(errno));
  // Set only after every check and the flock have passed, so fd_ >= 0 means the lock is held.
  fd_ = fd.Release();
  return LockResult::Acquired;
}

void FileInstanceLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

bool MemoryLockTable::TryTake(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Insert tests and takes in one step under the mutex: of two callers with one name, only the
  // first gets true.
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
  // An object that lost the race must not give the name back, or it would free the lock of the
  // real holder.
  if (!held_) return;
  table_->Give(name_);
  held_ = false;
}

}  // namespace kelm
