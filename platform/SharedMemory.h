#pragma once
// A named record shared by every running program of the suite. Attaching and
// detaching are serialised between processes, and the first program to attach
// (no other holder alive, even after a crash) is told so, so that it starts
// from a fresh record.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace kelm {

class ISharedMapping {
 public:
  virtual ~ISharedMapping() = default;  // detaches without a callback if still attached
  virtual void* Data() = 0;
  virtual std::size_t Size() const = 0;
  // Whether the record is really shared (false: a private fallback).
  virtual bool IsShared() const = 0;
  // The attach lock that another program held for longer than the attach
  // wait, when that is why this record is private; empty otherwise.
  virtual std::string HeldAttachLock() const = 0;
  // Runs onDetach under the attach lock, then unmaps.
  virtual void Detach(const std::function<void(void* data)>& onDetach) = 0;
};

class ISharedMemory {
 public:
  virtual ~ISharedMemory() = default;
  // Maps `size` bytes called `name`; onAttach runs under the attach lock with
  // first = true when no other program holds the record. Never fails: when
  // the shared record cannot be had, a private record is returned (first).
  // The attach lock is waited for a bounded time only, so that a stuck or
  // hostile holder cannot keep a program from starting.
  virtual std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) = 0;
};

// The file <name>, mode 0600, mapped shared, with its lock file
// <name>.attach.lock beside it, in `directory` (default: the runtime folder
// of the login session, $XDG_RUNTIME_DIR, looked up at each attach);
// flock-based holder tracking. It and its clock must outlive its mappings.
class PosixSharedMemory final : public ISharedMemory {
 public:
  static constexpr IClock::Duration kAttachWait = std::chrono::seconds(3);

  explicit PosixSharedMemory(std::string directory = {});
  PosixSharedMemory(std::string directory, IClock& clock,
                    IClock::Duration attachWait = kAttachWait);
  PosixSharedMemory(const PosixSharedMemory&) = delete;
  PosixSharedMemory& operator=(const PosixSharedMemory&) = delete;
  std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) override;

 private:
  std::string directory_;
  RealClock ownClock_;
  IClock& clock_;
  IClock::Duration attachWait_ = kAttachWait;
};

// In-process records: several "programs" of one test share one instance.
class MemorySharedMemory final : public ISharedMemory {
 public:
  std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) override;
  // Holders of the record now (0 when it is gone).
  int Holders(const std::string& name);
  // While held, attaching `name` gives a private record, as a peer holding
  // the real attach lock past the wait does.
  void HoldAttachLock(const std::string& name, bool held);

 private:
  struct Record {
    std::vector<unsigned char> bytes;
    int holders = 0;
  };
  class Mapping;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Record>> records_;
  std::set<std::string> heldLocks_;
};

}  // namespace kelm
