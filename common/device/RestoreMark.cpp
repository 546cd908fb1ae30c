/*
 * Repairs a board whose on-board RAM or stored constants were left half changed, using a mark kept
 * per board. Open() takes hold of the board, decodes the mark found there, finishes the block
 * writes it describes, reloads RAM from the stored blocks and only then clears the mark. Between
 * Open() and Close() the mark is either plain (Set) or carries a full copy of the blocks being
 * stored (Stage). StagedWrite brackets one block write, staging it on construction and reporting
 * its result through Written() on destruction.
 */
#include "common/device/RestoreMark.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "common/device/CalibrationImage.h"
#include "common/toolkit/Format.h"

namespace kelm {
namespace {

constexpr std::uint32_t kGainOffsetBytes = 4 * kGainOffsetCount;

bool CarriesGainOffsets(const BoardInfo& info) {
  return info.boardLevel > 16 && info.modelNumber != 7300;
}

// The blocks a gone program was storing; nothing for a plain mark, or for
// one whose contents do not make sense (then only RAM is put back).
std::optional<PendingWrite> PendingWriteOf(const MarkPayload& payload) {
  // The size must match exactly before the bytes are copied out. Set() passes an empty payload, so
  // a plain mark ends here with nothing to write.
  PendingWrite write{};
  if (payload.size() != sizeof write) return std::nullopt;
  std::memcpy(&write, payload.data(), sizeof write);
  // Bits above the four block flags are refused, so blocks = 0x10 counts as unknown. The ADC
  // length later becomes a transfer length out of `words`: 3072 bytes are 768 words, inside the
  // 776 held. It is checked only when the ADC bit is set, as nothing else uses it.
  const bool known = write.magic == kPendingWriteMagic &&
                     (write.blocks & ~0xFu) == 0 &&
                     ((write.blocks & kPendingAdcTable) == 0 || write.adcTableBytes == 1024 ||
                      write.adcTableBytes == 3072);
  return known ? std::optional(write) : std::nullopt;
}

// Stores the flagged blocks in a fixed order and skips the others. The first failure ends the
// chain and gives false; the caller then keeps the mark, so a later attempt starts again with all
// flagged blocks. The ADC and DAC 0 blocks both start at word 0 because they occupy different
// halves of the same words.
bool WriteBlocks(IDriverTransport& transport, DeviceHandle handle, PendingWrite& write) {
  std::uint32_t* words = write.words;
  return ((write.blocks & kPendingAdcTable) == 0 ||
          WriteAdcTable(transport, handle, words, write.adcTableBytes) == 1) &&
         ((write.blocks & kPendingDac0Table) == 0 ||
          WriteDac0Table(transport, handle, words, kDacBlockBytes) == 1) &&
         ((write.blocks & kPendingDac1Table) == 0 ||
          WriteDac1Table(transport, handle, words + kDacBlockWords, kDacBlockBytes) == 1) &&
         ((write.blocks & kPendingGainOffsets) == 0 ||
          WriteGainOffsets(transport, handle, words + kTableWordCount, kGainOffsetBytes) == 1);
}

}  // namespace

// All block reads come before the first RAM write, so a failed one returns with RAM untouched.
bool PutStoredConstantsBack(IDriverTransport& transport, DeviceHandle handle,
                            const BoardInfo& info, bool highResolution) {
  std::array<std::uint32_t, kCalibrationWords> words{};
  const bool variantV = (info.optionFlags & kOptionVariantV) != 0;
  const int adcWords = AdcTableWordCount(highResolution);
  // The DAC halves first: the ADC block, read last, holds whole words.
  if (variantV && (ReadDac0Table(transport, handle, words.data(), kDacBlockBytes) != 1 ||
                   ReadDac1Table(transport, handle, words.data() + kDacBlockWords,
                                 kDacBlockBytes) != 1))
    return false;
  if (ReadAdcTable(transport, handle, words.data(), AdcTableBytes(highResolution)) != 1)
    return false;
  const bool offsets = CarriesGainOffsets(info);
  if (offsets && ReadGainOffsets(transport, handle, words.data() + kTableWordCount,
                                 kGainOffsetBytes) != 1)
    return false;
  // Beyond a 12-bit board's ADC block only DAC 1's high halves are stored;
  // the low halves there stay as RAM has them.
  const int tableWords = variantV ? std::max(adcWords, 2 * kDacBlockWords) : adcWords;
  // Runs only when the DAC blocks reach past the ADC block: with 256 ADC words it covers words 256
  // to 511, with 768 it does nothing. A stored 0x1234 high half and a low half of 0x5678 from RAM
  // merge to 0x12345678. RAM is converted with WorkingForm here because the write below converts
  // every table word again. If the read fails, the word stays as the block reads left it.
  for (int i = adcWords; i < tableWords; ++i) {
    std::uint32_t ram = 0;
    if (ReadCalibrationWord(transport, handle, CalibrationWordAddress(i), ram) == 1)
      words[i] = (words[i] & 0xFFFF0000u) | (WorkingForm(ram) & 0xFFFFu);
  }
  // Word results are not checked, as in every restore: a block read has
  // just shown the board answers.
  for (int i = 0; i < tableWords; ++i)
    (void)WriteCalibrationWord(transport, handle, CalibrationWordAddress(i), WorkingForm(words[i]));
  // Gain offsets go to RAM as they were read, without the WorkingForm conversion the table words
  // get.
  if (offsets)
    for (int j = 0; j < kGainOffsetCount; ++j)
      (void)WriteCalibrationWord(transport, handle, GainOffsetAddress(j),
                                 words[kTableWordCount + j]);
  return true;
}

// marks_ may refer to the object ownMarks_ holds, so ownMarks_ must stay declared before it:
// members are initialised in declaration order.
RestoreMark::RestoreMark(IBoardMarks* marks, IDriverTransport& transport, IToolkit& toolkit)
    : ownMarks_(marks ? nullptr
                      : std::make_unique<MemoryBoardMarks>(std::make_shared<MemoryMarkTable>())),
      marks_(marks ? *marks : *ownMarks_),
      transport_(transport),
      toolkit_(toolkit) {}

void RestoreMark::Open(int board, DeviceHandle handle, const BoardInfo& info,
                       bool highResolution, WindowId owner) {
  // Must come before the comparison below: when the same board is reopened, it is this Close()
  // that records it in leftPending_.
  Close();
  const bool ownMark = leftPending_ == board;
  leftPending_ = -1;
  board_ = board;
  pending_ = false;
  const std::optional<MarkPayload> left = marks_.Hold(board);
  if (!left) return;
  std::optional<PendingWrite> write = PendingWriteOf(*left);
  // The staged blocks are finished first, so that the reload which follows reads the completed
  // set. If they fail, the reload is not tried.
  const bool finished = (!write || WriteBlocks(transport_, handle, *write)) &&
                        PutStoredConstantsBack(transport_, handle, info, highResolution);
  // On failure pending_ is true again, so the next Close() records the board once more and a
  // further reopening retries just as quietly.
  if (ownMark) {
    // No program ended: the operator has just been told of the restore that
    // failed, and this is that restore tried again.
    if (finished)
      marks_.Clear(board);
    else
      pending_ = true;
    return;
  }
  if (!finished) {
    // The mark stays: the next program to open the board tries again.
    toolkit_.MessageBox(owner,
                        Format("The calibration constants of board %d were left changed by a "
                               "program of the suite that ended unexpectedly, and they could "
                               "not be put back.",
                               board),
                        BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }
  // Cleared only after both steps succeeded; a program ended before this point leaves the mark,
  // and the whole repair is repeated.
  marks_.Clear(board);
  toolkit_.MessageBox(
      owner,
      write ? Format("A program of the suite ended while it was storing calibration constants "
                     "on board %d.\nThe constants it was storing have been stored and loaded "
                     "into on-board RAM.",
                     board)
            : Format("A program of the suite ended while the working constants of board %d "
                     "differed from its stored ones.\nThe stored calibration constants have "
                     "been put back into on-board RAM.",
                     board),
      BoxButtons::Ok, BoxIcon::Information);
}

// May be called with no board open, as Open() and the destructor do. Releasing does not clear the
// mark.
void RestoreMark::Close() {
  if (board_ < 0) return;
  if (pending_) leftPending_ = board_;
  marks_.Release(board_);
  board_ = -1;
  pending_ = false;
}

void RestoreMark::Set() {
  pending_ = true;
  if (board_ >= 0) marks_.Set(board_, {});
}

void RestoreMark::Clear() {
  pending_ = false;
  if (board_ >= 0) marks_.Clear(board_);
}

// Leaves pending_ alone, so that Written() can still tell whether RAM already differed before this
// write began.
void RestoreMark::Stage(std::uint32_t blocks, std::uint32_t adcTableBytes,
                        std::span<const std::uint32_t> words) {
  if (board_ < 0) return;
  PendingWrite write{};
  write.magic = kPendingWriteMagic;
  write.blocks = blocks;
  write.adcTableBytes = adcTableBytes;
  // Copies at most 776 words; a shorter span leaves the remaining words zero.
  std::copy_n(words.begin(), std::min<std::size_t>(words.size(), kCalibrationWords), write.words);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&write);
  marks_.Set(board_, std::span(bytes, sizeof write));
}

// A successful write clears the mark only if nothing was pending before it. Otherwise Set()
// replaces the staged blocks with a plain mark, so they are not written again.
void RestoreMark::Written(bool ok) {
  if (!ok || pending_)
    Set();
  else
    Clear();
}

// A null mark makes the whole object do nothing. An image smaller than the calibration area is
// padded with zero words.
StagedWrite::StagedWrite(RestoreMark* mark, std::uint32_t blocks, std::uint32_t adcTableBytes,
                         const CalibrationImage& image)
    : mark_(mark) {
  if (!mark_) return;
  std::array<std::uint32_t, kCalibrationWords> area{};
  static_assert(sizeof image <= sizeof area);
  std::memcpy(area.data(), &image, sizeof image);
  mark_->Stage(blocks, adcTableBytes, area);
}

}  // namespace kelm
