#pragma once
// The input calibration's backup: the ADC table block (3072 bytes on a 16-bit
// board, 1024 on a 12-bit board) followed by the eight gain offsets on boards
// that carry them: 776, 264 or 256 words.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/device/BackupBlocks.h"
#include "common/device/BoardInfo.h"
#include "common/device/RestoreMark.h"
#include "common/toolkit/Toolkit.h"
#include "platform/DriverTransport.h"

namespace kelm {

struct AdcFileLayout {
  int tableWords;    // 768 or 256
  bool gainOffsets;  // the eight offsets follow the table
  std::size_t WordCount() const;
};
// Every 16-bit board carries the offsets; a 12-bit board when its boardLevel
// is above 16.
AdcFileLayout AdcFileLayoutOf(bool highResolution, std::uint8_t boardLevel);

class AdcBackupBlocks final : public BackupBlocks {
 public:
  // `mark` (may be null) carries the blocks of a restore while they are
  // written.
  AdcBackupBlocks(IDriverTransport& transport, IToolkit& toolkit, WindowId owner,
                  DeviceHandle handle, const BoardInfo& info, bool highResolution,
                  RestoreMark* mark = nullptr);

  std::size_t WordCount() const override { return layout_.WordCount(); }
  bool ReadBoard(std::span<std::uint32_t> words) override;
  void WriteBoard(std::span<std::uint32_t> words) override;

 private:
  bool ReadDacHalves(std::span<std::uint32_t> words);
  void StageBlocks(std::span<const std::uint32_t> words);
  void ShowBox(const char* text);

  IDriverTransport& transport_;
  IToolkit& toolkit_;
  WindowId owner_;
  DeviceHandle handle_;
  bool highResolution_;
  bool variantV_;
  AdcFileLayout layout_;
  RestoreMark* mark_;
};

}  // namespace kelm
