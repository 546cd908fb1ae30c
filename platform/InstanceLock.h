#pragma once
// The single-instance guard: a program that cannot take its named lock knows
// another instance is running. The lock goes when the holder ends, even when
// it is killed.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kelm {

enum class LockResult { Acquired, AlreadyHeld, Failed };

class IInstanceLock {
 public:
  virtual ~IInstanceLock() = default;  // releases the lock if held
  virtual LockResult Acquire() = 0;
  virtual void Release() = 0;
  // After Acquire() failed: what is wrong, naming the lock ("" when unknown).
  virtual std::string Problem() const { return {}; }
};

// The real lock: an exclusive flock on "<name>.lock" in the runtime folder
// ($XDG_RUNTIME_DIR, else a per-user folder under /tmp).
class FileInstanceLock final : public IInstanceLock {
 public:
  explicit FileInstanceLock(std::string name, std::string directory = {});
  ~FileInstanceLock() override;
  LockResult Acquire() override;
  void Release() override;
  std::string Problem() const override { return problem_; }
  const std::string& Path() const { return path_; }

 private:
  LockResult Fail(const std::string& why);

  std::string path_;
  std::string problem_;
  int fd_ = -1;
};

// Names held within one process; tests share one table between "programs".
class MemoryLockTable {
 public:
  bool TryTake(const std::string& name);
  void Give(const std::string& name);

 private:
  std::mutex mutex_;
  std::set<std::string> held_;
};

class MemoryInstanceLock final : public IInstanceLock {
 public:
  MemoryInstanceLock(std::shared_ptr<MemoryLockTable> table, std::string name);
  ~MemoryInstanceLock() override;
  LockResult Acquire() override;
  void Release() override;

 private:
  std::shared_ptr<MemoryLockTable> table_;
  std::string name_;
  bool held_ = false;
};

}  // namespace kelm
