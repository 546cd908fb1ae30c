/*
 * Supplies a mapping backed by its own byte vector and the helper that attaches one. The helper
 * runs the attach callback before handing the mapping over, so callers use it like a shared one
 * and can tell the difference by IsShared.
 */
#pragma once
// The record a program works on when the shared one cannot be had: its own,
// zeroed, and always "first".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SharedMemory.h"

namespace kelm {

class PrivateMapping final : public ISharedMapping {
 public:
  explicit PrivateMapping(std::size_t size, std::string heldAttachLock = {})
      : bytes_(size), heldAttachLock_(std::move(heldAttachLock)) {}
  // Null after Detach, although the bytes live until the object goes and Size still reports them.
  void* Data() override { return attached_ ? bytes_.data() : nullptr; }
  std::size_t Size() const override { return bytes_.size(); }
  bool IsShared() const override { return false; }
  std::string HeldAttachLock() const override { return heldAttachLock_; }
  void Detach(const std::function<void(void* data)>& onDetach) override {
    // The detach callback runs at most once; destroying the mapping without Detach does not run
    // it.
    if (!attached_) return;
    if (onDetach) onDetach(bytes_.data());
    attached_ = false;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::string heldAttachLock_;
  bool attached_ = true;
};

inline std::unique_ptr<ISharedMapping> AttachPrivateRecord(
    std::size_t size, const std::function<void(void* data, bool first)>& onAttach,
    std::string heldAttachLock = {}) {
  auto mapping = std::make_unique<PrivateMapping>(size, std::move(heldAttachLock));
  // Nobody else can have filled this record, so the callback is told to initialise it as first.
  if (onAttach) onAttach(mapping->Data(), true);
  return mapping;
}

}  // namespace kelm
