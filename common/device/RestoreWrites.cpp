/*
 * Writes one word in at most two attempts; failed_ is never reset, so one lost word marks the
 * whole restore.
 */
#include "common/device/RestoreWrites.h"

#include "common/device/DriverRequests.h"

namespace kelm {

void RestoreWrites::Write(std::uint32_t address, std::uint32_t value) {
  for (int attempt = 0; attempt < 2; ++attempt)
    if (WriteCalibrationWord(transport_, handle_, address, value) == 1) return;
  failed_ = true;
}

}  // namespace kelm
