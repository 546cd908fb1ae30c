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

class DacConstants {
 public:
  DacConstants(IDriverTransport& transport, IToolkit& toolkit);

  // Reads the stored constants into the image, loads them into RAM and
  // makes the working correction of the current DAC and range neutral.
  // Every failure has been shown; a save refuses after one.
  void PrepareBoard(const DacCalibrationInputs& inputs, CalibrationImage& image);
  // Whether the last PrepareBoard went through and nothing has been put
  // back since: the image then holds what a save builds on.
  bool Prepared() const { return prepared_; }
  // Computes and stores the table of the current DAC and range. A DacSaveResult.
  int WriteDacTables(const DacCalibrationInputs& inputs, CalibrationImage& image);
  // Loads the stored constants of the ADC and the current DAC back into RAM;
  // acts only with a valid handle, restorePending 1 and debugMode 0, and
  // leaves restorePending to the caller.
  void RestoreConstants(const DacCalibrationInputs& inputs, CalibrationImage& image);

 private:
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  bool prepared_ = false;
};

}  // namespace kelm
