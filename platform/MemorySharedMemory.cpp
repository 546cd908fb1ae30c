/*
 * Shares named records between mappings inside one process, counting the holders of each. Attach
 * creates or joins a record under the owner's mutex, and Detach leaves it, the last holder
 * removing it from the table. A name marked through HoldAttachLock, or a size that differs from
 * the existing record's, yields a private record instead.
 */
#include "platform/PrivateMapping.h"
#include "platform/SharedMemory.h"

namespace kelm {

// The memory shared memory must outlive its mappings.
class MemorySharedMemory::Mapping final : public ISharedMapping {
 public:
  Mapping(MemorySharedMemory& owner, std::string name, std::shared_ptr<Record> record)
      : owner_(owner), name_(std::move(name)), record_(std::move(record)) {}
  ~Mapping() override { Detach(nullptr); }

  void* Data() override { return record_ ? record_->bytes.data() : nullptr; }
  std::size_t Size() const override { return record_ ? record_->bytes.size() : 0; }
  bool IsShared() const override { return true; }
  std::string HeldAttachLock() const override { return {}; }

  // The callback runs with the mutex held, so it must not call back into the owner, which would
  // deadlock. The early return keeps the destructor from lowering the count again after an
  // explicit Detach.
  void Detach(const std::function<void(void* data)>& onDetach) override {
    if (!record_) return;
    std::lock_guard lock(owner_.mutex_);
    if (onDetach) onDetach(record_->bytes.data());
    // With two holders the first Detach leaves 1 and keeps the record; the second reaches 0 and
    // erases it, so the next Attach is first again.
    if (--record_->holders == 0) owner_.records_.erase(name_);
    record_.reset();
  }

 private:
  MemorySharedMemory& owner_;
  std::string name_;
  std::shared_ptr<Record> record_;
};

std::unique_ptr<ISharedMapping> MemorySharedMemory::Attach(
    const std::string& name, std::size_t size,
    const std::function<void(void* data, bool first)>& onAttach) {
  std::lock_guard lock(mutex_);
  // Passing the name on lets HeldAttachLock tell the caller which lock was in the way.
  if (heldLocks_.count(name) != 0) return AttachPrivateRecord(size, onAttach, name);
  // Indexing adds an empty pointer for a new name, and that is how the first holder is recognised.
  auto& record = records_[name];
  const bool first = !record;
  if (first) {
    record = std::make_shared<Record>();
    record->bytes.resize(size);
  } else if (record->bytes.size() != size) {
    // As with the real record: another layout is not shared.
    return AttachPrivateRecord(size, onAttach);
  }
  ++record->holders;
  auto mapping = std::make_unique<Mapping>(*this, name, record);
  if (onAttach) onAttach(record->bytes.data(), first);
  return mapping;
}

int MemorySharedMemory::Holders(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(name);
  return it == records_.end() ? 0 : it->second->holders;
}

void MemorySharedMemory::HoldAttachLock(const std::string& name, bool held) {
  std::lock_guard lock(mutex_);
  // Holds are not counted: one call with false undoes any number with true.
  if (held) {
    heldLocks_.insert(name);
  } else {
    heldLocks_.erase(name);
  }
}

}  // namespace kelm
