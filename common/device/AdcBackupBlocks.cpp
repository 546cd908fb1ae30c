#include "common/device/AdcBackupBlocks.h"

#include <algorithm>
#include <array>

#include "common/device/CalibrationImage.h"
#include "common/device/DriverRequests.h"
#include "common/device/RestoreWrites.h"

namespace kelm {
namespace {

constexpr std::uint32_t kGainOffsetBytes = 4 * kGainOffsetCount;
constexpr const char* kWriteFailedText = "ADC EEPROM Calibration Write Failed";

}  // namespace

std::size_t AdcFileLayout::WordCount() const {
  return static_cast<std::size_t>(tableWords) + (gainOffsets ? kGainOffsetCount : 0);
}

AdcFileLayout AdcFileLayoutOf(bool highResolution, std::uint8_t boardLevel) {
  return {AdcTableWordCount(highResolution), highResolution || boardLevel > 16};
}

AdcBackupBlocks::AdcBackupBlocks(IDriverTransport& transport, IToolkit& toolkit, WindowId owner,
                                 DeviceHandle handle, const BoardInfo& info, bool highResolution,
                                 RestoreMark* mark)
    : transport_(transport),
      toolkit_(toolkit),
      owner_(owner),
      handle_(handle),
      highResolution_(highResolution),
      variantV_((info.optionFlags & kOptionVariantV) != 0),
      layout_(AdcFileLayoutOf(highResolution, info.boardLevel)),
      mark_(mark) {}

bool AdcBackupBlocks::ReadBoard(std::span<std::uint32_t> words) {
  const std::uint32_t tableBytes = AdcTableBytes(highResolution_);
  const bool read =
      ReadAdcTable(transport_, handle_, words.data(), tableBytes) == 1 &&
      (!layout_.gainOffsets ||
       ReadGainOffsets(transport_, handle_, words.data() + layout_.tableWords, kGainOffsetBytes) ==
           1);
  if (!read) ShowBox("ADC EEPROM Calibration Read Failed");
  return read;
}

// The DAC halves of the table words belong to the output calibration: on a
// "-V" board the file's halves give way to what the board holds now.
bool AdcBackupBlocks::ReadDacHalves(std::span<std::uint32_t> words) {
  if (ReadDac0Table(transport_, handle_, words.data(), kDacBlockBytes) != 1) return false;
  if (highResolution_)
    return ReadDac1Table(transport_, handle_, words.data() + kDacBlockWords, kDacBlockBytes) == 1;
  // The 12-bit block ends before DAC 1's words; the board is asked as on
  // every board, into a buffer of its own.
  std::array<std::uint32_t, kDacBlockWords> unused{};
  return ReadDac1Table(transport_, handle_, unused.data(), kDacBlockBytes) == 1;
}

void AdcBackupBlocks::WriteBoard(std::span<std::uint32_t> words) {
  if (variantV_ && !ReadDacHalves(words)) {
    ShowBox("ADC EEPROM Calibration Read Failed");
    return;
  }
  // Both blocks go to EEPROM before the 776 word writes, so that a program
  // ended between them leaves the old constants or the new ones stored, not
  // the new table beside the old gain offsets.
  std::uint32_t* offsets = words.data() + layout_.tableWords;
  if (mark_) StageBlocks(words);
  const bool stored =
      WriteAdcTable(transport_, handle_, words.data(), AdcTableBytes(highResolution_)) == 1 &&
      (!layout_.gainOffsets || WriteGainOffsets(transport_, handle_, offsets, kGainOffsetBytes) == 1);
  if (!stored) {
    if (mark_) mark_->Written(false);
    ShowBox(kWriteFailedText);
    return;
  }
  RestoreWrites ram(transport_, handle_);
  for (int i = 0; i < layout_.tableWords; ++i)
    ram.Write(CalibrationWordAddress(i), WorkingForm(words[i]));
  if (layout_.gainOffsets)
    for (int slot = 0; slot < kGainOffsetCount; ++slot)
      ram.Write(GainOffsetAddress(slot), offsets[slot]);
  // A RAM that did not take every word still differs from the store: the
  // mark stays for whoever opens the board next.
  if (mark_) mark_->Written(!ram.Failed());
  // EEPROM holds the file, RAM not all of it: the operator hears of it once.
  if (ram.Failed()) ShowBox(kWriteFailedText);
}

// The file's words where the calibration area keeps them: the table from
// word 0, the gain offsets from word 768.
void AdcBackupBlocks::StageBlocks(std::span<const std::uint32_t> words) {
  std::array<std::uint32_t, kCalibrationWords> area{};
  std::copy_n(words.begin(), layout_.tableWords, area.begin());
  std::uint32_t blocks = kPendingAdcTable;
  if (layout_.gainOffsets) {
    std::copy_n(words.begin() + layout_.tableWords, kGainOffsetCount,
                area.begin() + kTableWordCount);
    blocks |= kPendingGainOffsets;
  }
  mark_->Stage(blocks, AdcTableBytes(highResolution_), area);
}

void AdcBackupBlocks::ShowBox(const char* text) {
  toolkit_.MessageBox(owner_, text, BoxButtons::Ok, BoxIcon::Exclamation);
}

}  // namespace kelm
