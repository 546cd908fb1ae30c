#include "trimin/AdcConstants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/device/DriverRequests.h"
#include "common/device/RestoreWrites.h"

namespace kelm {

namespace {

constexpr const char* kWriteFailedText = "ADC EEPROM Calibration Write Failed";
constexpr const char* kReadFailedText = "ADC EEPROM Calibration Read Failed";
constexpr const char* kRestoreFailedText = "ADC EEPROM Calibration Restore Failed, Reboot the PC";

constexpr std::uint32_t kDacTableBytes = 1024;
constexpr std::uint32_t kGainOffsetBytes = 4 * kGainOffsetCount;
constexpr int kDac1FirstWord = 256;

using BlockRequest = int (*)(IDriverTransport&, DeviceHandle, std::uint32_t*, std::uint32_t);

enum class Form { Image, Working };

// The board as one operation sees it: its requests on one handle, with the
// operator told of every block request that fails. A save or a clear stops
// at the first word request that fails (the caller reports it); a restore
// writes through RestoreWrites, which retries and goes on.
class Board {
 public:
  Board(IDriverTransport& transport, IToolkit& toolkit, const AdcCalibrationInputs& inputs)
      : transport_(transport),
        toolkit_(toolkit),
        handle_(inputs.driverHandle),
        owner_(inputs.owner) {}

  bool Block(BlockRequest request, std::uint32_t* buffer, std::uint32_t length,
             const char* failure) {
    if (request(transport_, handle_, buffer, length) == 1) return true;
    Show(failure);
    return false;
  }

  void Show(const char* text) {
    toolkit_.MessageBox(owner_, text, BoxButtons::Ok, BoxIcon::Exclamation);
    shown_.push_back(text);
  }
  bool HasShown(std::string_view text) const {
    return std::find(shown_.begin(), shown_.end(), text) != shown_.end();
  }

  // From here on word writes are those of a restore.
  void StartRestore() { restore_.emplace(transport_, handle_); }
  bool RestoreFailed() const { return restore_ && restore_->Failed(); }

  // Word requests go in ascending address order. False when a write failed
  // and the operation must stop.
  bool WriteWord(std::uint32_t address, std::uint32_t value) {
    if (restore_) {
      restore_->Write(address, value);
      return true;
    }
    return WriteCalibrationWord(transport_, handle_, address, value) == 1;
  }

  bool WriteTableWords(const CalibrationImage& image, int count, Form form) {
    for (int i = 0; i < count; ++i) {
      const std::uint32_t word = image.tableWords[i];
      if (!WriteWord(CalibrationWordAddress(i), form == Form::Working ? WorkingForm(word) : word))
        return false;
    }
    return true;
  }

  bool WriteOffsetWords(const CalibrationImage& image) {
    for (int j = 0; j < kGainOffsetCount; ++j)
      if (!WriteWord(GainOffsetAddress(j), static_cast<std::uint32_t>(image.gainOffsets[j])))
        return false;
    return true;
  }

  // RAM answers in working form; the image is turned back to the stored
  // form (the exchange is its own inverse). Kept as received, a 16-bit
  // unipolar save, whose word reads come last, would leave the image in
  // working form, and a second save from the same points would then write
  // the other range's table into EEPROM with its bytes exchanged. A word
  // whose read failed keeps its image value (a failed read's 0xFFFFFFFF
  // would be saved by the next save) and ends the read-back.
  bool ReadTableWords(CalibrationImage& image, int count) {
    for (int i = 0; i < count; ++i) {
      std::uint32_t word = 0;
      if (ReadCalibrationWord(transport_, handle_, CalibrationWordAddress(i), word) != 1)
        return false;
      image.tableWords[i] = WorkingForm(word);
    }
    return true;
  }

  bool ReadOffsetWords(CalibrationImage& image) {
    for (int j = 0; j < kGainOffsetCount; ++j) {
      std::uint32_t word = 0;
      if (ReadCalibrationWord(transport_, handle_, GainOffsetAddress(j), word) != 1) return false;
      image.gainOffsets[j] = static_cast<std::int32_t>(word);
    }
    return true;
  }

 private:
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  DeviceHandle handle_;
  WindowId owner_;
  std::vector<std::string_view> shown_;
  std::optional<RestoreWrites> restore_;
};

std::uint32_t* OffsetBlock(CalibrationImage& image) {
  return reinterpret_cast<std::uint32_t*>(image.gainOffsets);
}

// Model 7300 and boards of level 16 or less have no gain offsets to clear or restore.
bool CarriesGainOffsets(const AdcCalibrationInputs& inputs) {
  return inputs.boardInfo.boardLevel > 16 && inputs.boardModel != 7300;
}

// The DAC halves, so that the ADC words written later carry them unchanged.
bool ReadDacTables(Board& board, const AdcCalibrationInputs& inputs, CalibrationImage& image) {
  if ((inputs.boardInfo.optionFlags & kOptionVariantV) == 0) return true;
  return board.Block(ReadDac0Table, image.tableWords, kDacTableBytes, kReadFailedText) &&
         board.Block(ReadDac1Table, image.tableWords + kDac1FirstWord, kDacTableBytes,
                     kReadFailedText);
}

// The gain-offset block of a 16-bit board: verified in EEPROM before the
// working words are loaded.
int GainOffsetTailA(Board& board, CalibrationImage& image) {
  if (!board.Block(WriteGainOffsets, OffsetBlock(image), kGainOffsetBytes, kWriteFailedText))
    return kSaveWriteFailed;
  if (!board.Block(ReadGainOffsets, OffsetBlock(image), kGainOffsetBytes, kReadFailedText))
    return kSaveReadFailed;
  if (!board.WriteOffsetWords(image)) return kSaveWordWriteFailed;
  if (!board.ReadOffsetWords(image)) return kSaveWordReadFailed;
  return kSaved;
}

// The gain-offset block of a 12-bit board: the working words first, the
// EEPROM read-back last.
int GainOffsetTailB(Board& board, CalibrationImage& image) {
  if (!board.Block(WriteGainOffsets, OffsetBlock(image), kGainOffsetBytes, kWriteFailedText))
    return kSaveWriteFailed;
  if (!board.WriteOffsetWords(image)) return kSaveWordWriteFailed;
  if (!board.ReadOffsetWords(image)) return kSaveWordReadFailed;
  if (!board.Block(ReadGainOffsets, OffsetBlock(image), kGainOffsetBytes, kReadFailedText))
    return kSaveReadFailed;
  return kSaved;
}

// A clear whose word write failed leaves the working correction partly in
// force, so its measurement would be wrong: the step is abandoned.
int ClearWordFailed(Board& board) {
  board.Show(kWriteFailedText);
  return -1;
}

// The blocks of a save, staged in the board's mark from before the first is
// written until the save ends, so that a program ended in between leaves the
// next one to finish storing them.
class StagedSave {
 public:
  StagedSave(RestoreMark* mark, const AdcCalibrationInputs& inputs, const CalibrationImage& image)
      : mark_(mark) {
    if (!mark_) return;
    std::array<std::uint32_t, kCalibrationWords> area{};
    std::memcpy(area.data(), &image, sizeof image);
    mark_->Stage((inputs.gain == 1 ? kPendingAdcTable : 0u) | kPendingGainOffsets,
                 AdcTableBytes(inputs.highResolution), area);
  }
  ~StagedSave() {
    if (mark_) mark_->Written(result_ == kSaved);
  }
  StagedSave(const StagedSave&) = delete;
  StagedSave& operator=(const StagedSave&) = delete;
  int Done(int result) { return result_ = result; }

 private:
  RestoreMark* mark_;
  int result_ = kSaveWriteFailed;
};

}  // namespace

AdcConstants::AdcConstants(IDriverTransport& transport, IToolkit& toolkit)
    : transport_(transport), toolkit_(toolkit) {}

int AdcConstants::ClearWorkingConstants(const AdcCalibrationInputs& inputs,
                                        CalibrationImage& image) {
  if (inputs.debugMode != 0) return 0;
  Board board(transport_, toolkit_, inputs);
  const bool high = inputs.highResolution;
  const int range = inputs.unipolar;
  if (CarriesGainOffsets(inputs)) {
    if (!board.Block(ReadGainOffsets, OffsetBlock(image), kGainOffsetBytes, kReadFailedText))
      return -1;
    for (int index = 0; index < 4; ++index)
      if (!board.WriteWord(GainOffsetAddress(4 * range + index), 0)) return ClearWordFailed(board);
  }
  if (!ReadDacTables(board, inputs, image)) return -1;
  if (!board.Block(ReadAdcTable, image.tableWords, AdcTableBytes(high), kReadFailedText)) return -1;
  if (inputs.gain == 1) {
    // Only the ADC half is zeroed: the DAC corrections stay in force.
    const AdcGroups groups = AdcTableGroups(high, range);  // outlives the loop over its starts
    for (int first : groups.Starts())
      for (int k = first; k < first + kAdcGroupWords; ++k)
        if (!board.WriteWord(CalibrationWordAddress(k), image.tableWords[k] & 0xFFFF0000u))
          return ClearWordFailed(board);
  }
  return 0;
}

int AdcConstants::SaveConstants(const AdcCalibrationInputs& inputs, CalibrationImage& image) {
  if (inputs.debugMode != 0) return kSaved;
  Board board(transport_, toolkit_, inputs);
  const bool high = inputs.highResolution;
  const int range = inputs.unipolar;
  if (inputs.gain == 1) {
    const auto entries = ComputeAdcEntries(inputs.points, high, range);
    if (!entries) return kSaveBadSlope;
    PackAdcTable(image, high, range, *entries);
    StoreGainOffset(inputs, image, 0);
  } else {
    StoreGainOffset(inputs, image, ComputeGainOffset(inputs.points, range));
  }
  StagedSave staged(mark_, inputs, image);
  if (inputs.gain == 1) {
    // The whole block goes back, so the other range and the DAC halves are
    // written as the image holds them.
    const std::uint32_t bytes = AdcTableBytes(high);
    const int words = AdcTableWordCount(high);
    if (!board.Block(WriteAdcTable, image.tableWords, bytes, kWriteFailedText))
      return kSaveWriteFailed;
    if (!board.WriteTableWords(image, words, Form::Working)) return kSaveWordWriteFailed;
    // The read-backs differ by board; a bipolar table of a 16-bit board has none.
    if (!high) {
      if (!board.ReadTableWords(image, words)) return kSaveWordReadFailed;
      if (!board.Block(ReadAdcTable, image.tableWords, bytes, kReadFailedText))
        return kSaveReadFailed;
    } else if (range == kRangeUnipolar) {
      if (!board.Block(ReadAdcTable, image.tableWords, bytes, kReadFailedText))
        return kSaveReadFailed;
      if (!board.ReadTableWords(image, words)) return kSaveWordReadFailed;
    }
  }
  return staged.Done(high ? GainOffsetTailA(board, image) : GainOffsetTailB(board, image));
}

void AdcConstants::StoreGainOffset(const AdcCalibrationInputs& inputs, CalibrationImage& image,
                                   int value) {
  const int slot = GainOffsetSlot(inputs.unipolar, inputs.gain);
  if (slot < 0) return;
  image.gainOffsets[slot] = inputs.gain == 1 ? 0 : static_cast<std::int16_t>(value);
}

bool AdcConstants::RestoreConstants(const AdcCalibrationInputs& inputs, CalibrationImage& image) {
  if (inputs.driverHandle == INVALID_HANDLE_VALUE || inputs.restorePending != 1 ||
      inputs.debugMode != 0)
    return true;
  Board board(transport_, toolkit_, inputs);
  board.StartRestore();
  const bool high = inputs.highResolution;
  // A failed read of the stored ADC constants or offsets still loads the
  // image: it holds what the last clear read from the same store.
  bool read = true;
  if (CarriesGainOffsets(inputs)) {
    read = board.Block(ReadGainOffsets, OffsetBlock(image), kGainOffsetBytes, kRestoreFailedText);
    board.WriteOffsetWords(image);
  }
  const bool loaded = ReadDacTables(board, inputs, image);
  if (loaded) {
    read = board.Block(ReadAdcTable, image.tableWords, AdcTableBytes(high), kRestoreFailedText) &&
           read;
    board.WriteTableWords(image, AdcTableWordCount(high), Form::Working);
  }
  // Words that would not go back leave RAM out of step with the store: said
  // once, after every other word has been written.
  if (board.RestoreFailed() && !board.HasShown(kRestoreFailedText)) board.Show(kRestoreFailedText);
  return read && loaded && !board.RestoreFailed();
}

}  // namespace kelm
