#pragma once
// Trimin's operations on the board's calibration constants: neutralising the
// working ADC correction before a measurement, saving a new table or gain
// offset with read-back, and putting the stored constants back into on-board
// RAM when a calibration is abandoned. The wizard owns the image and the
// state; each call gets them from it.

#include "common/device/AdcTables.h"
#include "common/device/BoardInfo.h"
#include "common/device/CalibrationImage.h"
#include "common/device/RestoreMark.h"
#include "common/toolkit/Toolkit.h"
#include "platform/DriverTransport.h"

namespace kelm {

// What the operations read of the wizard, filled by CTriminDlg from its members.
struct AdcCalibrationInputs {
  WindowId owner = kNoWindow;                        // owner of the message boxes
  DeviceHandle driverHandle = INVALID_HANDLE_VALUE;  // driverHandle
  BoardInfo boardInfo{};                             // boardLevel, optionFlags
  int boardModel = 0;                                // m_boardModel of the menu object
  bool highResolution = false;                       // IsHighResolution() of the menu object
  int gain = 1;                                      // acq.gain: the gain code
  int unipolar = 0;                                  // acq.unipolar: the range
  AdcMeasurements points;  // errorNegative, codeNegative, errorZero, errorPositive, codePositive
  int debugMode = 0;
  int restorePending = 0;
};

// Results of SaveConstants. A failed block request used to end the save with
// 0, which the wizard takes for success; each failure now has its own code.
enum SaveResult : int {
  kSaved = 0,
  kSaveWriteFailed = 1,  // WriteAdcTable or WriteGainOffsets failed
  kSaveReadFailed = 2,   // ReadAdcTable or ReadGainOffsets failed
  kSaveBadSlope = 3,     // a slope's denominator was zero or below; nothing was written
  // A word request failed: RAM may differ from EEPROM, and a word that could
  // not be read back is left out of the image.
  kSaveWordWriteFailed = 4,
  kSaveWordReadFailed = 5,
};

class AdcConstants {
 public:
  AdcConstants(IDriverTransport& transport, IToolkit& toolkit);
  // The mark a save stages its blocks in while it writes them (may be null).
  void SetMark(RestoreMark* mark) { mark_ = mark; }

  // Refreshes the image from the stored constants and makes the board's
  // working correction neutral for the current range and gain. 0, or -1 when
  // a block read or a word write failed (its message has been shown).
  int ClearWorkingConstants(const AdcCalibrationInputs& inputs, CalibrationImage& image);
  // Computes and stores the constants of the current range and gain. Relies on
  // the image the last ClearWorkingConstants filled. A SaveResult.
  int SaveConstants(const AdcCalibrationInputs& inputs, CalibrationImage& image);
  // Puts the low 16 bits of `value`, sign-extended, into the slot of the
  // current range and gain; 0 for gain 1 (the table corrects it); nothing for
  // a gain code without a slot.
  static void StoreGainOffset(const AdcCalibrationInputs& inputs, CalibrationImage& image,
                              int value);
  // Loads the stored constants back into on-board RAM; acts only with a valid
  // handle, restorePending 1 and debugMode 0, and leaves restorePending to
  // the caller. A failed word write is tried once more and the other words
  // are written regardless; the operator is told once. True when RAM is back
  // in step with the store (or there was nothing to do).
  bool RestoreConstants(const AdcCalibrationInputs& inputs, CalibrationImage& image);

 private:
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  RestoreMark* mark_ = nullptr;
};

}  // namespace kelm
