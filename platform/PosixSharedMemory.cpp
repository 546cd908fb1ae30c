#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Flock.h"
#include "platform/Paths.h"
#include "platform/PrivateMapping.h"
#include "platform/SharedMemory.h"
#include "platform/UniqueFd.h"

// The record is a file in the login session's runtime folder, beside the
// instance locks, so programs of one session share it and a test or script
// that sets its own XDG_RUNTIME_DIR has its own. Who is attached is told by
// flock: every attached program holds a shared lock on the record file, and
// the kernel drops it when the program ends, however it ends. Under the
// attach lock, a program that can lock the record exclusively is therefore
// alone: on attach it is first and starts from a zeroed record, on detach it
// is last and removes the file, as the original system discarded the record
// with its last user.

namespace kelm {
namespace {

constexpr IClock::Duration kAttachPoll = std::chrono::milliseconds(20);

enum class LockWait { Taken, Held, Failed };

// The attach lock is held only for a few system calls; a holder that keeps it
// longer than `wait` is stuck or hostile, and a program must not hang on it.
LockWait LockWithin(int fd, IClock& clock, IClock::Duration wait) {
  const IClock::Duration deadline = clock.Now() + wait;
  for (;;) {
    if (Flock(fd, LOCK_EX | LOCK_NB)) return LockWait::Taken;
    if (errno != EWOULDBLOCK) return LockWait::Failed;
    if (clock.Now() >= deadline) return LockWait::Held;
    clock.SleepFor(kAttachPoll);
  }
}

class PosixMapping final : public ISharedMapping {
 public:
  PosixMapping(std::string recordPath, UniqueFd attachLock, UniqueFd record, void* data,
               std::size_t size, IClock& clock, IClock::Duration attachWait)
      : recordPath_(std::move(recordPath)),
        attachLock_(std::move(attachLock)),
        record_(std::move(record)),
        data_(data),
        size_(size),
        clock_(clock),
        attachWait_(attachWait) {}
  ~PosixMapping() override { Detach(nullptr); }

  void* Data() override { return data_; }
  std::size_t Size() const override { return size_; }
  bool IsShared() const override { return true; }
  std::string HeldAttachLock() const override { return {}; }

  void EndAttach() { Flock(attachLock_.Get(), LOCK_UN); }

  void Detach(const std::function<void(void* data)>& onDetach) override {
    if (data_ == nullptr) return;
    // Without the lock the detach still goes on: leaving the record mapped,
    // or the program hanging at its exit, would be worse than an
    // unserialised count change.
    const bool locked = LockWithin(attachLock_.Get(), clock_, attachWait_) == LockWait::Taken;
    if (onDetach) onDetach(data_);
    munmap(data_, size_);
    data_ = nullptr;
    if (locked && Flock(record_.Get(), LOCK_EX | LOCK_NB)) unlink(recordPath_.c_str());
    record_.Reset();
    attachLock_.Reset();
  }

 private:
  std::string recordPath_;
  UniqueFd attachLock_;
  UniqueFd record_;
  void* data_;
  std::size_t size_;
  IClock& clock_;
  IClock::Duration attachWait_;
};

// Opens or creates the record file, takes this program's holder lock and
// maps it. Runs under the attach lock. nullptr when the file cannot be used.
void* MapRecord(const std::string& path, std::size_t size, UniqueFd& record, bool& first) {
  if (size == 0) return nullptr;
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool created = true;
  record.Reset(open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
  if (!record && errno == EEXIST) {
    created = false;
    record.Reset(open(path.c_str(), kFlags));
  }
  struct stat st {};
  if (!record || fstat(record.Get(), &st) != 0) return nullptr;
  if (created) {
    if (fchmod(record.Get(), 0600) != 0) {  // whatever the umask
      unlink(path.c_str());
      return nullptr;
    }
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return nullptr;  // not a record file of ours, or one that others may change
  }
  first = Flock(record.Get(), LOCK_EX | LOCK_NB);
  if (!first && errno != EWOULDBLOCK) return nullptr;
  // Only a program alone may resize; a holder of another size means another
  // layout, and mapping past the file's end would fault.
  const bool sized = static_cast<std::size_t>(st.st_size) == size ||
                     (first && ftruncate(record.Get(), static_cast<off_t>(size)) == 0);
  void* data = MAP_FAILED;
  if (sized && Flock(record.Get(), LOCK_SH)) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, record.Get(), 0);
  }
  if (data == MAP_FAILED) {
    if (first) unlink(path.c_str());
    return nullptr;
  }
  // A record left by programs that have all ended (even by a crash) is stale.
  if (first) std::memset(data, 0, size);
  return data;
}

}  // namespace

PosixSharedMemory::PosixSharedMemory(std::string directory)
    : directory_(std::move(directory)), clock_(ownClock_) {}

PosixSharedMemory::PosixSharedMemory(std::string directory, IClock& clock,
                                     IClock::Duration attachWait)
    : directory_(std::move(directory)), clock_(clock), attachWait_(attachWait) {}

std::unique_ptr<ISharedMapping> PosixSharedMemory::Attach(
    const std::string& name, std::size_t size,
    const std::function<void(void* data, bool first)>& onAttach) {
  const std::string folder = directory_.empty() ? RuntimeDir() : directory_;
  const std::string lockPath = FileInFolder(folder, name, ".attach.lock");
  if (lockPath.empty()) return AttachPrivateRecord(size, onAttach);
  UniqueFd attachLock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!attachLock) return AttachPrivateRecord(size, onAttach);
  switch (LockWithin(attachLock.Get(), clock_, attachWait_)) {
    case LockWait::Taken: break;
    case LockWait::Held: return AttachPrivateRecord(size, onAttach, lockPath);
    case LockWait::Failed: return AttachPrivateRecord(size, onAttach);
  }

  const std::string recordPath = FileInFolder(folder, name, "");
  UniqueFd record;
  bool first = false;
  void* data = MapRecord(recordPath, size, record, first);
  if (data == nullptr) return AttachPrivateRecord(size, onAttach);

  auto mapping = std::make_unique<PosixMapping>(recordPath, std::move(attachLock),
                                                std::move(record), data, size, clock_,
                                                attachWait_);
  if (onAttach) onAttach(data, first);
  mapping->EndAttach();
  return mapping;
}

}  // namespace kelm
