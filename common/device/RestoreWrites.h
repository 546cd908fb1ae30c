#pragma once
// The word writes of a restore, which loads stored constants back into
// on-board RAM: a word whose write fails is tried once more, and a word that
// still fails does not stop the others, so RAM ends as close to the stored
// constants as the board allows. Failed() says that the operator must be told
// (once, with the restore's own message) that RAM is not back in step.
//
// A save or a clear is different: its caller stops at the first failed word
// and reports the operation as failed.

#include <cstdint>

#include "platform/DriverTransport.h"

namespace kelm {

class RestoreWrites {
 public:
  RestoreWrites(IDriverTransport& transport, DeviceHandle handle)
      : transport_(transport), handle_(handle) {}

  void Write(std::uint32_t address, std::uint32_t value);
  bool Failed() const { return failed_; }

 private:
  IDriverTransport& transport_;
  DeviceHandle handle_;
  bool failed_ = false;
};

}  // namespace kelm
