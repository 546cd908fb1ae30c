/*
 * Forwards each library call to an inner library and returns its answer unchanged, so a test
 * drives the real behaviour while keeping a trace of it. Allocation, release, offset,
 * initialisation and output writes pass through one helper that appends the call's text with its
 * result; the other calls leave no text. Output codes are kept in a second list, filled before the
 * inner call. One mutex guards both lists, since a worker thread may write while the test thread
 * reads.
 */
#pragma once
// The in-process library with a record of the output calls made through it:
// which device was allocated, set up and written, in order, and a count of
// the blocks started.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/device/AcquisitionLibrary.h"
#include "common/toolkit/Format.h"

namespace kelm::test {

class RecordingLibrary final : public IAcquisitionLibrary {
 public:
  explicit RecordingLibrary(IAcquisitionLibrary& inner) : inner_(inner) {}

  // "QX_AllocateDevice(DAC1, 0) = 3", "QX_SetDaOutput(3, 16360) = 1", ...
  std::vector<std::string> Calls() const {
    // Returns a copy made under the lock, so later calls cannot change or invalidate what the
    // caller holds.
    std::lock_guard guard(mutex_);
    return calls_;
  }
  // The codes QX_SetDaOutput was called with, whatever it answered.
  std::vector<int> Codes() const {
    std::lock_guard guard(mutex_);
    return codes_;
  }
  int Blocks() const { return blocks_; }
  // Forgets the record only; devices and outputs in the inner library stay as they are.
  void Clear() {
    std::lock_guard guard(mutex_);
    calls_.clear();
    codes_.clear();
    blocks_ = 0;
  }

  std::int32_t QX_ReleaseEnvironment() override { return inner_.QX_ReleaseEnvironment(); }
  std::int32_t QX_LoadEnvironment(const char* conFile) override {
    return inner_.QX_LoadEnvironment(conFile);
  }
  std::int32_t QX_AllocateDevice(const char* name, std::int32_t board) override {
    // Both arguments are evaluated before Record takes the lock, so the inner call runs without
    // holding it.
    return Record(Format("QX_AllocateDevice(%s, %d)", name, board),
                  inner_.QX_AllocateDevice(name, board));
  }
  std::int32_t QX_SetChannelList(std::int32_t d, const QX_List* l) override {
    return inner_.QX_SetChannelList(d, l);
  }
  std::int32_t QX_SetClockSource(std::int32_t d, const char* s) override {
    return inner_.QX_SetClockSource(d, s);
  }
  std::int32_t QX_SetClockRate(std::int32_t d, double r, std::int32_t u) override {
    return inner_.QX_SetClockRate(d, r, u);
  }
  std::int32_t QX_SetCjList(std::int32_t d, const QX_List* l) override {
    return inner_.QX_SetCjList(d, l);
  }
  std::int32_t QX_SetExpPanels(std::int32_t d, const QX_List* l) override {
    return inner_.QX_SetExpPanels(d, l);
  }
  std::int32_t QX_SetDataTransferMethod(std::int32_t d, const char* m) override {
    return inner_.QX_SetDataTransferMethod(d, m);
  }
  std::int32_t QX_SetInputConfigGlobal(std::int32_t d, const char* c) override {
    return inner_.QX_SetInputConfigGlobal(d, c);
  }
  std::int32_t QX_SetDataOffsetGlobal(std::int32_t d, const char* o) override {
    return inner_.QX_SetDataOffsetGlobal(d, o);
  }
  std::int32_t QX_SetDataOffset(std::int32_t d, const char* o) override {
    return Record(Format("QX_SetDataOffset(%d, %s)", d, o), inner_.QX_SetDataOffset(d, o));
  }
  std::int32_t QX_SetPackedData(std::int32_t d, std::int32_t p) override {
    return inner_.QX_SetPackedData(d, p);
  }
  std::int32_t QX_InitDevice(std::int32_t d) override {
    return Record(Format("QX_InitDevice(%d)", d), inner_.QX_InitDevice(d));
  }
  std::int32_t QX_StartDevice(std::int32_t d) override {
    // Counted before forwarding, so a start that returns an error counts too.
    ++blocks_;
    return inner_.QX_StartDevice(d);
  }
  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t d) override { return inner_.QX_GetDoneBuffPtr(d); }
  std::int32_t QX_SetDaOutput(std::int32_t d, double code, std::int32_t mode) override {
    {
      // This scope releases the mutex before Record locks it again; std::mutex is not recursive.
      // The cast drops any fraction: 2.7 is kept as 2.
      std::lock_guard guard(mutex_);
      codes_.push_back(static_cast<int>(code));
    }
    return Record(Format("QX_SetDaOutput(%d, %.0f, %d)", d, code, mode),
                  inner_.QX_SetDaOutput(d, code, mode));
  }
  std::int32_t QX_StopDevice(std::int32_t d) override { return inner_.QX_StopDevice(d); }
  std::int32_t QX_ReleaseDevice(std::int32_t d) override {
    return Record(Format("QX_ReleaseDevice(%d)", d), inner_.QX_ReleaseDevice(d));
  }

 private:
  // Entries are appended after the inner call returns, so calls overlapping on two threads appear
  // in order of completion.
  std::int32_t Record(const std::string& call, std::int32_t result) {
    std::lock_guard guard(mutex_);
    calls_.push_back(call + " = " + std::to_string(result));
    return result;
  }

  // Held by reference, so the inner library must outlive this object.
  IAcquisitionLibrary& inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::atomic<int> blocks_{0};
  std::vector<int> codes_;
};

}  // namespace kelm::test
