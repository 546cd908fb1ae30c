#pragma once
// The output calibration's backup: the 1024-byte block of one DAC, 256
// words. A file does not say which DAC it came from; it goes back to the DAC
// chosen when it is restored.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/device/BackupBlocks.h"
#include "common/device/CalibrationImage.h"
#include "common/toolkit/Toolkit.h"
#include "platform/DriverTransport.h"

namespace kelm {

class DacBackupBlocks final : public BackupBlocks {
 public:
  DacBackupBlocks(IDriverTransport& transport, IToolkit& toolkit, WindowId owner,
                  DeviceHandle handle, int dac);

  std::size_t WordCount() const override { return kDacBlockWords; }
  bool ReadBoard(std::span<std::uint32_t> words) override;
  // The block goes to EEPROM, its DAC halves to on-board RAM: the words in
  // RAM keep the input correction they hold.
  void WriteBoard(std::span<std::uint32_t> words) override;

 private:
  void ShowBox(const char* text);

  IDriverTransport& transport_;
  IToolkit& toolkit_;
  WindowId owner_;
  DeviceHandle handle_;
  int dac_;
};

}  // namespace kelm
