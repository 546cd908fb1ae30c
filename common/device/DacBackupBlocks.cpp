#include "common/device/DacBackupBlocks.h"

#include <algorithm>
#include <array>

#include "common/device/CalibrationImage.h"
#include "common/device/DriverRequests.h"
#include "common/device/RestoreWrites.h"

namespace kelm {
namespace {

constexpr std::uint32_t kDacHalf = 0xFFFF0000u;

}  // namespace

DacBackupBlocks::DacBackupBlocks(IDriverTransport& transport, IToolkit& toolkit, WindowId owner,
                                 DeviceHandle handle, int dac)
    : transport_(transport), toolkit_(toolkit), owner_(owner), handle_(handle), dac_(dac) {}

bool DacBackupBlocks::ReadBoard(std::span<std::uint32_t> words) {
  const auto read = dac_ == 0 ? ReadDac0Table : ReadDac1Table;
  if (read(transport_, handle_, words.data(), kDacBlockBytes) == 1) return true;
  ShowBox("DAC EEPROM Calibration Read Failed");
  return false;
}

void DacBackupBlocks::WriteBoard(std::span<std::uint32_t> words) {
  const auto write = dac_ == 0 ? WriteDac0Table : WriteDac1Table;
  if (write(transport_, handle_, words.data(), kDacBlockBytes) != 1) {
    ShowBox("DAC EEPROM Calibration Write Failed");
    return;
  }
  // A file's low halves are whatever the DAC block read gave when it was
  // made, not the input correction: each RAM word keeps the low half it has
  // and takes the file's DAC half. A word RAM would not give is not written
  // (a made-up low half would be worse than a stale DAC half). A word left
  // out is told, once for the restore.
  const int first = kDacBlockWords * dac_;
  std::array<std::uint32_t, kDacBlockWords> ram{};
  std::array<bool, kDacBlockWords> known{};
  for (int i = 0; i < kDacBlockWords; ++i)
    known[i] = ReadCalibrationWord(transport_, handle_, CalibrationWordAddress(first + i), ram[i]) == 1;
  RestoreWrites writes(transport_, handle_);
  for (int i = 0; i < kDacBlockWords; ++i)
    if (known[i])
      writes.Write(CalibrationWordAddress(first + i),
                   (words[static_cast<std::size_t>(i)] & kDacHalf) | (ram[i] & ~kDacHalf));
  const bool all = std::find(known.begin(), known.end(), false) == known.end();
  if (!all || writes.Failed()) ShowBox("DAC EEPROM Calibration Write Failed");
}

void DacBackupBlocks::ShowBox(const char* text) {
  toolkit_.MessageBox(owner_, text, BoxButtons::Ok, BoxIcon::Exclamation);
}

}  // namespace kelm
