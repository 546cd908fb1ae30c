#include "trimout/DacConstants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/device/DriverRequests.h"
#include "common/device/RestoreWrites.h"
#include "common/toolkit/Format.h"

namespace kelm {

namespace {

constexpr const char* kAdcRestoreFailed = "DAC EEPROM Calibration Restore Failed, Reboot the PC";
constexpr std::uint32_t kAdcHalf = 0x0000FFFFu;
constexpr std::uint32_t kDacHalf = 0xFFFF0000u;

// "DAC0 EEPROM Calibration Write Failed" and its kin.
std::string DacMessage(int dac, const char* what) {
  return Format("DAC%d EEPROM Calibration %s", dac, what);
}
std::string DacRestoreFailed(int dac) { return DacMessage(dac, "Restore Failed, Reboot the PC"); }

using BlockRequest = int (*)(IDriverTransport&, DeviceHandle, std::uint32_t*, std::uint32_t);
BlockRequest ReadDacBlock(int dac) { return dac == 0 ? ReadDac0Table : ReadDac1Table; }
BlockRequest WriteDacBlock(int dac) { return dac == 0 ? WriteDac0Table : WriteDac1Table; }

// The board as one operation sees it: its requests on one handle, with the
// operator told of every block request that fails.
class Board {
 public:
  Board(IDriverTransport& transport, IToolkit& toolkit, const DacCalibrationInputs& inputs)
      : transport_(transport), toolkit_(toolkit), handle_(inputs.driverHandle), owner_(inputs.owner) {}

  bool Block(BlockRequest request, std::uint32_t* buffer, std::uint32_t length,
             const std::string& failure) {
    if (request(transport_, handle_, buffer, length) == 1) return true;
    Tell(failure);
    return false;
  }

  void Tell(const std::string& text) {
    toolkit_.MessageBox(owner_, text, BoxButtons::Ok, BoxIcon::Exclamation);
  }

  bool WriteWord(int word, std::uint32_t value) {
    return WriteCalibrationWord(transport_, handle_, CalibrationWordAddress(word), value) == 1;
  }

  // Loading stored constants back into RAM: every word is tried, twice if
  // need be; Failed() then tells that RAM is not back in step.
  RestoreWrites Loading() { return RestoreWrites(transport_, handle_); }

  // A DAC block read into the image's high halves of the DAC's words. What
  // a driver gives in the low halves of a DAC block is no input correction
  // in the form RAM keeps it: the image's low halves come from the ADC
  // block or from RAM alone.
  bool DacHalves(int dac, CalibrationImage& image, const std::string& failure) {
    std::array<std::uint32_t, kDacBlockWords> block{};
    if (!Block(ReadDacBlock(dac), block.data(), kDacBlockBytes, failure)) return false;
    std::uint32_t* words = image.tableWords + kDacBlockWords * dac;
    for (int i = 0; i < kDacBlockWords; ++i)
      words[i] = (block[static_cast<std::size_t>(i)] & kDacHalf) | (words[i] & kAdcHalf);
    return true;
  }

  bool ReadWord(int word, std::uint32_t& value) {
    return ReadCalibrationWord(transport_, handle_, CalibrationWordAddress(word), value) == 1;
  }

 private:
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  DeviceHandle handle_;
  WindowId owner_;
};

// The stored ADC block into the image, turned into working form there, and
// into RAM. The number of words whose low halves the image now holds as RAM
// must: none when the block could not be read, and then nothing is written,
// since the image may hold anything there, a working form among it that a
// second exchange would turn back. `inStep` tells whether RAM took them all.
int LoadAdcHalves(Board& board, const DacCalibrationInputs& inputs, CalibrationImage& image,
                  bool* inStep = nullptr) {
  const int words = AdcTableWordCountOfModel(inputs.modelNumber);
  if (!board.Block(ReadAdcTable, image.tableWords, 4u * static_cast<std::uint32_t>(words),
                   kAdcRestoreFailed))
    return 0;
  RestoreWrites ram = board.Loading();
  for (int i = 0; i < words; ++i) {
    image.tableWords[i] = WorkingForm(image.tableWords[i]);
    ram.Write(CalibrationWordAddress(i), image.tableWords[i]);
  }
  if (ram.Failed()) board.Tell(kAdcRestoreFailed);
  if (inStep) *inStep = !ram.Failed();
  return words;
}

// The DAC's words are written whole, so their low halves must be what RAM
// holds: those the ADC block did not bring (all after a failed read; DAC 1's
// words behind a 1024-byte block) are taken from RAM itself.
bool TakeMissingLowHalves(Board& board, int dac, int knownWords, CalibrationImage& image) {
  const int first = kDacBlockWords * dac;
  for (int i = std::max(first, knownWords); i < first + kDacBlockWords; ++i) {
    std::uint32_t ram = 0;
    if (!board.ReadWord(i, ram)) {
      board.Tell(DacRestoreFailed(dac));
      return false;
    }
    image.tableWords[i] = (image.tableWords[i] & kDacHalf) | (ram & kAdcHalf);
  }
  return true;
}

int TruncatedEntry(double value) { return static_cast<int>(std::trunc(value)) & 0xFF; }

}  // namespace

std::optional<std::array<std::uint8_t, kDacEntryCount>> ComputeDacEntries(const DacOffsets& o,
                                                                          int b, int range) {
  std::array<std::uint8_t, kDacEntryCount> entries{};
  if (range == kRangeUnipolar) {
    const double denominator = 256 - (65536.0 - (b + o.fullScale)) / 256;
    if (denominator <= 0) return std::nullopt;
    const double s = (o.fullScale - o.zero) / denominator;
    for (int i = 0; i < kDacEntryCount; ++i)
      entries[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(TruncatedEntry(o.zero + i * s));
    return entries;
  }
  const double d1 = 128 - (32768.0 - (b + o.fullScale)) / 256;
  const double d2 = 128 - (32767.0 - (b + o.minus10)) / 256;
  if (d1 <= 0 || d2 <= 0) return std::nullopt;
  const double s1 = (o.fullScale - o.zero + 1) / d1;
  const double s2 = (o.minus10 - o.zero - 1) / d2;
  for (int i = 0; i < 128; ++i) {
    entries[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(TruncatedEntry(o.zero + i * s1));
    entries[static_cast<std::size_t>(128 + i)] =
        static_cast<std::uint8_t>(TruncatedEntry(o.minus10 - i * s2));
  }
  return entries;
}

DacConstants::DacConstants(IDriverTransport& transport, IToolkit& toolkit)
    : transport_(transport), toolkit_(toolkit) {}

void DacConstants::PrepareBoard(const DacCalibrationInputs& inputs, CalibrationImage& image) {
  prepared_ = false;
  Board board(transport_, toolkit_, inputs);
  const int dac = inputs.dacNumber;
  preparedDac_ = dac;
  preparedRange_ = inputs.unipolar;
  const int known = LoadAdcHalves(board, inputs, image);
  if (!board.DacHalves(0, image, DacRestoreFailed(0))) return;
  if (!board.DacHalves(1, image, DacRestoreFailed(1))) return;
  if (!TakeMissingLowHalves(board, dac, known, image)) return;
  // The range's DAC halves cleared: its working correction is zero, the
  // input correction in the low halves stays. A word that does not go in
  // leaves the board unprepared: adjusting against it would be in vain.
  const int first = DacTableFirstWord(dac, inputs.unipolar);
  clearedDacs_ |= 1u << dac;
  for (int k = first; k < first + kAdcGroupWords; ++k) {
    if (!board.WriteWord(k, image.tableWords[k] & kAdcHalf)) {
      board.Tell(DacRestoreFailed(dac));
      return;
    }
  }
  prepared_ = true;
}

int DacConstants::WriteDacTables(const DacCalibrationInputs& inputs, CalibrationImage& image) {
  // A table computed over an image that was not read this time would carry
  // made-up words of the other range into EEPROM.
  if (!Prepared(inputs.dacNumber, inputs.unipolar)) return kDacNotPrepared;
  const auto entries = ComputeDacEntries(inputs.offsets, inputs.pointBaseCode, inputs.unipolar);
  if (!entries) return kDacBadSlope;
  const int dac = inputs.dacNumber;
  PackDacTable(image, dac, inputs.unipolar, *entries);
  StagedWrite staged(mark_, dac == 0 ? kPendingDac0Table : kPendingDac1Table, 0, image);
  Board board(transport_, toolkit_, inputs);
  const int first = kDacBlockWords * dac;
  std::uint32_t* block = image.tableWords + first;
  if (!board.Block(WriteDacBlock(dac), block, kDacBlockBytes, DacMessage(dac, "Write Failed")))
    return kDacBlockWriteFailed;
  for (int i = 0; i < kDacBlockWords; ++i)
    if (!board.WriteWord(first + i, block[i])) return kDacWordFailed;
  if (!board.DacHalves(dac, image, DacMessage(dac, "Read Failed"))) return kDacBlockReadFailed;
  // A word that does not come back never enters the image.
  for (int i = 0; i < kDacBlockWords; ++i) {
    std::uint32_t word = 0;
    if (!board.ReadWord(first + i, word)) return kDacWordFailed;
    block[i] = word;
  }
  // RAM holds the table just stored; the DAC's other range was never cleared.
  clearedDacs_ &= ~(1u << dac);
  staged.Succeeded();
  return kDacSaved;
}

bool DacConstants::RestoreConstants(const DacCalibrationInputs& inputs, CalibrationImage& image) {
  if (inputs.driverHandle == INVALID_HANDLE_VALUE || inputs.restorePending != 1 ||
      inputs.debugMode != 0)
    return false;
  // The working correction is no longer neutral: the next point prepares again.
  prepared_ = false;
  Board board(transport_, toolkit_, inputs);
  bool adcInStep = false;
  const int known = LoadAdcHalves(board, inputs, image, &adcInStep);
  const unsigned dacs = clearedDacs_ != 0 ? clearedDacs_ : 1u << inputs.dacNumber;
  bool dacsInStep = true;
  for (int dac = 0; dac < 2; ++dac) {
    if ((dacs & (1u << dac)) == 0) continue;
    if (!board.DacHalves(dac, image, DacRestoreFailed(dac))) return false;
    if (!TakeMissingLowHalves(board, dac, known, image)) return false;
    const int first = kDacBlockWords * dac;
    RestoreWrites ram = board.Loading();
    for (int i = first; i < first + kDacBlockWords; ++i)
      ram.Write(CalibrationWordAddress(i), image.tableWords[i]);
    if (ram.Failed()) {
      board.Tell(DacRestoreFailed(dac));
      dacsInStep = false;
    } else {
      clearedDacs_ &= ~(1u << dac);
    }
  }
  return adcInStep && dacsInStep;
}

}  // namespace kelm
