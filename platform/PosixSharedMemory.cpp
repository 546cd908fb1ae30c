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

// Who is attached is told by flock: every attached program holds a shared
// lock on the object's descriptor, and the kernel drops it when the program
// ends, however it ends. Under the attach lock, a program that can lock the
// object exclusively is therefore alone: on attach it is first and starts
// from a zeroed record, on detach it is last and removes the object, as the
// original system discarded the record with its last user.

namespace kelm {
namespace {

class PosixMapping final : public ISharedMapping {
 public:
  PosixMapping(std::string objectName, UniqueFd attachLock, UniqueFd object, void* data,
               std::size_t size)
      : objectName_(std::move(objectName)),
        attachLock_(std::move(attachLock)),
        object_(std::move(object)),
        data_(data),
        size_(size) {}
  ~PosixMapping() override { Detach(nullptr); }

  void* Data() override { return data_; }
  std::size_t Size() const override { return size_; }
  bool IsShared() const override { return true; }

  void EndAttach() { Flock(attachLock_.Get(), LOCK_UN); }

  void Detach(const std::function<void(void* data)>& onDetach) override {
    if (data_ == nullptr) return;
    // Without the lock the detach still goes on: leaving the record mapped
    // would be worse than an unserialised count change.
    const bool locked = Flock(attachLock_.Get(), LOCK_EX);
    if (onDetach) onDetach(data_);
    munmap(data_, size_);
    data_ = nullptr;
    if (locked && Flock(object_.Get(), LOCK_EX | LOCK_NB)) shm_unlink(objectName_.c_str());
    object_.Reset();
    attachLock_.Reset();
  }

 private:
  std::string objectName_;
  UniqueFd attachLock_;
  UniqueFd object_;
  void* data_;
  std::size_t size_;
};

// Opens or creates the object, takes this program's holder lock and maps it.
// Runs under the attach lock. nullptr when the object cannot be used.
void* MapObject(const std::string& objectName, std::size_t size, UniqueFd& object, bool& first) {
  if (size == 0) return nullptr;
  bool created = true;
  object.Reset(shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  if (!object && errno == EEXIST) {
    created = false;
    object.Reset(shm_open(objectName.c_str(), O_RDWR, 0));
  }
  struct stat st {};
  if (!object || fstat(object.Get(), &st) != 0) return nullptr;
  if (created) {
    if (fchmod(object.Get(), 0600) != 0) return nullptr;  // whatever the umask
  } else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return nullptr;  // another user's object, or one that others may change
  }
  first = Flock(object.Get(), LOCK_EX | LOCK_NB);
  if (!first && errno != EWOULDBLOCK) return nullptr;
  // Only a program alone may resize; a holder of another size means another
  // layout, and mapping past the object's end would fault.
  const bool sized = static_cast<std::size_t>(st.st_size) == size ||
                     (first && ftruncate(object.Get(), static_cast<off_t>(size)) == 0);
  void* data = MAP_FAILED;
  if (sized && Flock(object.Get(), LOCK_SH)) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object.Get(), 0);
  }
  if (data == MAP_FAILED) {
    if (first) shm_unlink(objectName.c_str());
    return nullptr;
  }
  // A record left by programs that have all ended (even by a crash) is stale.
  if (first) std::memset(data, 0, size);
  return data;
}

}  // namespace

PosixSharedMemory::PosixSharedMemory(std::string lockDirectory)
    : lockDirectory_(std::move(lockDirectory)) {}

std::unique_ptr<ISharedMapping> PosixSharedMemory::Attach(
    const std::string& name, std::size_t size,
    const std::function<void(void* data, bool first)>& onAttach) {
  const std::string lockPath =
      FileInFolder(lockDirectory_.empty() ? RuntimeDir() : lockDirectory_, name, ".attach.lock");
  UniqueFd attachLock;
  if (!lockPath.empty()) {
    attachLock.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  }
  if (!attachLock || !Flock(attachLock.Get(), LOCK_EX)) return AttachPrivateRecord(size, onAttach);

  const std::string objectName = "/" + name;
  UniqueFd object;
  bool first = false;
  void* data = MapObject(objectName, size, object, first);
  if (data == nullptr) return AttachPrivateRecord(size, onAttach);

  auto mapping = std::make_unique<PosixMapping>(objectName, std::move(attachLock),
                                                std::move(object), data, size);
  if (onAttach) onAttach(data, first);
  mapping->EndAttach();
  return mapping;
}

}  // namespace kelm
