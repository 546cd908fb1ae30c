#pragma once
// Our own settings for records and verification, in one INI file beside the
// programs' profiles ($XDG_CONFIG_HOME/KELM/zov73er-bench.ini), apart from
// them so that nothing here touches what the programs keep:
//
//   [Tolerances]
//   Input12Bit=1      ; +/- codes (LSB) an input point may be off, 12-bit boards
//   Input16Bit=2      ; the same on 16-bit boards
//   Output=2          ; +/- DAC codes an output point may be off
//   [Records]
//   DueMonths=12      ; months from the last passing calibration to the next
//   AsFoundManual=ask ; the typed as-found check of a manual calibration:
//   AsLeftManual=ask  ;   ask, always or never
//   Database=postgresql://host/db  ; a lab's records server (no password here:
//                  ;   ~/.pgpass or PGPASSWORD); empty: this bench's own file
//   [Instruments]
//   Source=...        ; free text put into the records, when known
//   SourceMaker=...   ; or the identity of an instrument set by hand, typed
//   SourceModel=...   ;   field by field as an instrument answers "*IDN?"
//   SourceSerial=...
//   SourceFirmware=...
//   Meter=...         ; the same for the meter: MeterMaker= and so on
//   [Certificate]
//   Laboratory=...    ; the laboratory's name and address, printed at the
//   Address=...       ;   head of every report
//   Prefix=KL-        ; put before the records' sequence in a certificate's
//                     ;   number: KL-000042; default empty
//   [Source]          ; the reference of the inputs (with the automatic run's keys)
//   CalibrationDue=2027-06-30    ; its own due date, whether it is set by
//                                ;   hand or answers "*IDN?"
//   AccuracyBipolar=20ppm+5ppm   ; ppm of reading + ppm of range [+ volts]
//   AccuracyUnipolar=20ppm+5ppm+10uV
//   Distribution=normal          ; or rectangular: the figures are limits
//   CoverageK=2                  ; the k the figures were stated at (normal)
//   [Meter]           ; the reference of the outputs: the same keys, and
//   Resolution=10uV   ;   its last digit
//   [Decision]
//   Rule=simple       ; or guarded
//   [Details]         ; what the window asks and keeps:
//   Operator=...      ;   the operator last named, the next run's default
//   [Assets]
//   Board0=LAB-0042   ; each board's asset id, by its driver index (0-255)
//
// Allowed values: each tolerance 0 to 127 codes (a calibration point whose
// offset is beyond 127 codes fails its measurement, so a wider tolerance
// would pass what no calibration could leave); DueMonths 1 to 120 (ten
// years; a due date must be a date a calendar holds); the manual checks
// ask, always or never in any case; the instruments' texts at most 255
// characters, the database's address 1023, the operator and the asset ids
// one line without control characters; a due date a day of the
// calendar as YYYY-MM-DD (from 1970); the certificate's prefix at most 32
// letters, digits and - _ / . (it is part of a number printed on every
// page and used in file names); each ppm term of an accuracy at most
// 10000 (1 %), its volts and a resolution at most 1 V; CoverageK from 1 to
// 3, and only with a normal distribution. A missing file or key keeps the default above; any other
// value is refused, since a tolerance or due date quietly replaced would
// grade every point by a rule nobody chose.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/PrivateProfile.h"
#include "records/CalibrationRecord.h"
#include "records/Uncertainty.h"

namespace kelm::records {

// Whether a manual calibration runs a check whose readings the operator
// types: asked each time, always, or never.
enum class ManualCheck { Ask, Always, Never };

// What the bench knows of a reference instrument's accuracy on the board's
// bipolar and unipolar ranges; unset where the maker's figures were not
// written down (the uncertainty then excludes the reference).
struct ReferenceAccuracy {
  std::optional<Accuracy> bipolar;
  std::optional<Accuracy> unipolar;
  double resolutionVolts = 0.0;

  const std::optional<Accuracy>& ForRange(bool isUnipolar) const { return isUnipolar ? unipolar : bipolar; }
};

struct BenchSettings {
  int input12BitCodes = 1;
  int input16BitCodes = 2;
  // The correction table a save computes leaves an output up to 2 codes
  // off between its calibration points (its 8-bit entries are truncated,
  // one covers 256 codes, and the bipolar slopes are one code steeper), so
  // a tighter default would fail outputs calibrated as well as the table
  // allows.
  int outputCodes = 2;
  int dueMonths = 12;
  ManualCheck asFoundManual = ManualCheck::Ask;
  ManualCheck asLeftManual = ManualCheck::Ask;
  // The instruments named or typed in [Instruments], each with its role's
  // due date: what a calibration by hand records.
  std::vector<Instrument> instruments;
  // The due dates of [Source] and [Meter], for instruments that identify
  // themselves too; empty: not set.
  std::string sourceDue;
  std::string meterDue;
  std::string database;
  std::string laboratory;
  std::string laboratoryAddress;
  std::string certificatePrefix;

  // The due date set for the role ("Source", "Meter"); empty for none.
  const std::string& DueOf(const std::string& role) const;
  ReferenceAccuracy source;
  ReferenceAccuracy meter;
  DecisionRule rule = DecisionRule::Simple;

  // The operator the window last named; empty: none yet.
  std::string rememberedOperator;
  // Each board's asset id by its driver index; a board without one has none.
  std::map<int, std::string> assets;

  int InputToleranceCodes(bool highResolution) const {
    return highResolution ? input16BitCodes : input12BitCodes;
  }
};

std::string BenchSettingsPath();
// Where the window keeps what it asks: [Details] Operator= and [Assets] BoardN=.
inline constexpr const char* kDetailsSection = "Details";
inline constexpr const char* kOperatorKey = "Operator";
inline constexpr const char* kAssetsSection = "Assets";
std::string AssetKey(int board);
// The settings, or nullopt with `error` naming the file, the key, its value
// and what is allowed.
std::optional<BenchSettings> LoadBenchSettings(IPrivateProfileReader& reader, const std::string& path,
                                               std::string& error);

}  // namespace kelm::records
