#pragma once
// Trimout's operations on the board's calibration constants: making the
// working correction of one DAC range neutral before the points are
// adjusted, computing and storing that range's table with read-back, and
// putting the stored constants back into on-board RAM when a calibration is
// abandoned. Only the DAC halves of the table words change; the ADC halves
// pass through in the form each store keeps them. The wizard owns the image
// and the state; each call gets them from it.

#include <array>
#include <cstdint>
#include <optional>

#include "common/device/CalibrationImage.h"
#include "common/device/RestoreMark.h"
#include "common/toolkit/Toolkit.h"
#include "platform/DriverTransport.h"

namespace kelm {

// Offsets in DAC codes chosen at the three points; a positive one means the
// DAC had to be driven above its nominal code.
struct DacOffsets {
  int minus10 = 0;
  int zero = 0;
  int fullScale = 0;
};

// The 256 entries of a DAC range's table from the offsets and the base code
// of the full-scale point (both bipolar halves use it); nothing when a
// slope's denominator is zero or below, which no offset the slider reaches
// gives and which must not be divided by.
std::optional<std::array<std::uint8_t, kDacEntryCount>> ComputeDacEntries(const DacOffsets& offsets,
                                                                          int pointBaseCode,
                                                                          int range);

// What the operations read of the wizard, filled by CTrimoutDlg from its members.
struct DacCalibrationInputs {
  WindowId owner = kNoWindow;                        // owner of the message boxes
  DeviceHandle driverHandle = INVALID_HANDLE_VALUE;  // driverHandle
  int modelNumber = 0;                               // boardInfo.modelNumber
  int dacNumber = 0;
  int unipolar = 0;
  DacOffsets offsets;
  int pointBaseCode = 0;  // at save time the full-scale point's: 32721 or 65444
  int debugMode = 0;
  int restorePending = 0;
};

// Results of WriteDacTables. A failed request used to end the save with 0,
// which the wizard takes for success; each failure has its own code now.
enum DacSaveResult : int {
  kDacSaved = 0,
  kDacBlockWriteFailed = 1,  // WriteDac0Table or WriteDac1Table
  kDacBlockReadFailed = 2,   // the block's read-back
  kDacBadSlope = 3,          // nothing was written
  kDacWordFailed = 4,        // a word of on-board RAM was not written or not read back
  kDacNotPrepared = 5,       // the board was not prepared for this range; nothing was written
};

// Whether a save that failed had stored its table in EEPROM all the same:
// the block write went through and a word or the read-back did not.
constexpr bool DacTableStoredAnyway(int result) {
  return result == kDacWordFailed || result == kDacBlockReadFailed;
}

class DacConstants {
 public:
  DacConstants(IDriverTransport& transport, IToolkit& toolkit);

  // Reads the stored constants into the image, loads them into RAM and
  // makes the working correction of the current DAC and range neutral.
  // Every failure has been shown; a save refuses after one.
  void PrepareBoard(const DacCalibrationInputs& inputs, CalibrationImage& image);
  // Whether the last PrepareBoard, for this DAC and range, went through and
  // nothing has been put back since: the image then holds what a save
  // builds on.
  bool Prepared(int dac, int unipolar) const {
    return prepared_ && preparedDac_ == dac && preparedRange_ == unipolar;
  }
  // The board is no longer as the last PrepareBoard left it (its constants
  // were written from elsewhere): a save must not build on that image.
  void Forget() { prepared_ = false; }
  // Computes and stores the table of the current DAC and range. A DacSaveResult.
  int WriteDacTables(const DacCalibrationInputs& inputs, CalibrationImage& image);
  // Loads the stored constants of the ADC and of the DAC a prepare cleared
  // back into RAM (the current DAC when none did); acts only with a valid
  // handle, restorePending 1 and debugMode 0, and leaves restorePending to
  // the caller. True when it acted and every word went back: RAM then
  // holds what is stored.
  bool RestoreConstants(const DacCalibrationInputs& inputs, CalibrationImage& image);
  // Whether a DAC's working correction may still differ from its stored one.
  bool AnyDacCleared() const { return clearedDacs_ != 0; }
  // The board has been found with RAM as stored (opened without a mark, or
  // with its mark acted on): nothing is cleared or prepared any more.
  void RamAsStored() {
    clearedDacs_ = 0;
    prepared_ = false;
  }
  // The mark a save stages its DAC block in while it writes it (may be null).
  void SetMark(RestoreMark* mark) { mark_ = mark; }

 private:
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  RestoreMark* mark_ = nullptr;
  bool prepared_ = false;
  int preparedDac_ = 0;
  int preparedRange_ = 0;
  // Bit d: a prepare began to clear DAC d's words in RAM and neither a
  // restore nor a save has put that DAC back since. The settings page may
  // name another DAC by the time a restore runs, so it is kept here.
  unsigned clearedDacs_ = 0;
};

}  // namespace kelm
