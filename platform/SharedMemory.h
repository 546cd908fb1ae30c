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
#include <string>
#include <vector>

namespace kelm {

class ISharedMapping {
 public:
  virtual ~ISharedMapping() = default;  // detaches without a callback if still attached
  virtual void* Data() = 0;
  virtual std::size_t Size() const = 0;
  // Whether the record is really shared (false: a private fallback).
  virtual bool IsShared() const = 0;
  // Runs onDetach under the attach lock, then unmaps.
  virtual void Detach(const std::function<void(void* data)>& onDetach) = 0;
};

class ISharedMemory {
 public:
  virtual ~ISharedMemory() = default;
  // Maps `size` bytes called `name`; onAttach runs under the attach lock with
  // first = true when no other program holds the record. Never fails: when
  // the shared record cannot be had, a private record is returned (first).
  virtual std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) = 0;
};

// POSIX shared memory "/<name>", mode 0600, with flock-based holder tracking.
class PosixSharedMemory final : public ISharedMemory {
 public:
  // Lock files go into `lockDirectory` (default: the runtime folder).
  explicit PosixSharedMemory(std::string lockDirectory = {});
  std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) override;

 private:
  std::string lockDirectory_;
};

// In-process records: several "programs" of one test share one instance.
class MemorySharedMemory final : public ISharedMemory {
 public:
  std::unique_ptr<ISharedMapping> Attach(
      const std::string& name, std::size_t size,
      const std::function<void(void* data, bool first)>& onAttach) override;
  // Holders of the record now (0 when it is gone).
  int Holders(const std::string& name);

 private:
  struct Record {
    std::vector<unsigned char> bytes;
    int holders = 0;
  };
  class Mapping;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Record>> records_;
};

}  // namespace kelm
