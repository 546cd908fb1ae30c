#pragma once
// What one calibration or verification of one board leaves behind: who did
// it, when, on which board, with which instruments, and every point measured
// before the adjustment (as found) and after it (as left). A report is drawn
// from this record alone, never from the live wizard.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/Uncertainty.h"

namespace kelm::records {

struct PointResult {
  std::string label;            // "negative", "zero", "positive", or "between"
  double expectedVolts = 0.0;   // what the technician applied
  std::int32_t expectedCode = 0;
  std::int32_t measuredCode = 0;  // the rounded mean of a block
  // The volts read where the point was read in volts (a meter's reading,
  // as the operator typed it): the code it rounds to loses what the meter
  // showed, so the error in volts is taken from these.
  std::optional<double> measuredVolts;
  std::int32_t errorCodes = 0;    // measured - expected
  double errorVolts = 0.0;
  std::int32_t toleranceCodes = 0;
  double toleranceVolts = 0.0;
  bool pass = false;
  // Guarded acceptance could neither pass nor fail the point (pass is then
  // false: a conditional point is no pass).
  bool conditional = false;
  // The expanded uncertainty U (k = 2) in volts and codes, and whether it
  // holds the reference's accuracy; 0 in records from before it was kept.
  double uncertaintyVolts = 0.0;
  double uncertaintyCodes = 0.0;
  bool uncertaintyIncludesReference = false;

  bool operator==(const PointResult&) const = default;
};

// A calibration point as a save computed the constants from it: the code
// the board read there with its correction neutral (an input; signed, as
// every code of a record) or the code driven (an output), and the
// correction in codes found there (an input's offset, an output's slider
// offset).
struct AdjustmentPoint {
  std::string label;  // "negative", "zero", "positive"
  std::int32_t code = 0;
  std::int32_t offsetCodes = 0;

  bool operator==(const AdjustmentPoint&) const = default;
};

// One range and gain of one input configuration (or one DAC and range).
struct RangeResult {
  std::string channel;  // "ADC0", "DAC0" or "DAC1"
  std::int32_t inputConfig = 0;  // 1 single-ended, 2 differential, 3 pseudo-differential; 0 for a DAC
  std::int32_t unipolar = 0;
  std::int32_t gain = 1;
  std::vector<PointResult> asFound;
  // What the saved constants were computed from; none for a check alone.
  std::vector<AdjustmentPoint> adjustment;
  std::vector<PointResult> asLeft;
  // The save left the range failing and further off than it was found
  // (MadeWorse); false in records written before the mark.
  bool madeWorse = false;
  // Each term of the points' uncertainty budgets once, at its largest over
  // the range's points; empty in records from before budgets were kept.
  std::vector<Contribution> budget;

  bool operator==(const RangeResult&) const = default;
};

// A bench instrument of the run: its role ("Source", "Meter"), where it was
// reached, and its identity as it answered "*IDN?" (maker, model, serial,
// firmware), with the answer as received. An instrument named only in our
// bench settings has its free text (or its typed fields joined) as
// `identity` and the fields as typed. Its own calibration due date is the
// bench settings' for its role, "2027-06-30"; empty when none was set (and
// in records from before due dates were kept).
struct Instrument {
  std::string role;
  std::string resource;
  std::string maker;
  std::string model;
  std::string serial;
  std::string firmware;
  std::string identity;
  std::string calibrationDue;

  bool operator==(const Instrument&) const = default;
};

// "Source: bench source 1" of our bench settings: the role before the
// colon, the rest as the identity.
Instrument InstrumentOfSetting(const std::string& text);
// Splits an "*IDN?" answer at its commas into maker, model, serial and
// firmware, each trimmed; fields it lacks stay empty.
Instrument IdentifiedInstrument(std::string role, std::string resource, std::string identity);

// "Source: <identity> at <resource>", as reports print an instrument.
std::string InstrumentText(const Instrument& instrument);

enum class RecordKind { Calibration, Verification };

struct WallTime {
  std::int64_t unixSeconds = 0;    // UTC
  std::int32_t offsetMinutes = 0;  // local time - UTC
  bool operator==(const WallTime&) const = default;
};

// The room the calibration was made in, as the operator gave it; either
// may be unknown.
struct Ambient {
  std::optional<double> celsius;
  std::optional<double> humidityPercent;  // relative humidity

  bool operator==(const Ambient&) const = default;
};

struct CalibrationRecord {
  // Same for every stage of one run, so that a later, fuller record of the
  // run (as left added after the save) is known to stand for the earlier one.
  std::string run;
  // The program run (or automatic session) the run belongs to; empty for a
  // record from before sessions were kept.
  std::string session;
  RecordKind kind = RecordKind::Calibration;
  std::int32_t boardIndex = -1;
  std::int32_t model = 0;
  // The board information the driver returned: its fields of meaning and the
  // whole record as hexadecimal, as it came.
  std::int32_t boardLevel = 0;
  std::int32_t optionFlags = 0;
  std::string boardInfoHex;
  std::string program;
  std::string version;
  WallTime time;
  std::string operatorName;
  // The laboratory that made it, as our bench settings name it; empty: not
  // set.
  std::string laboratory;
  std::string laboratoryAddress;
  // The board's asset id in the laboratory's inventory; empty: not given.
  std::string assetId;
  Ambient ambient;
  std::vector<Instrument> instruments;
  std::vector<RangeResult> ranges;
  std::string backupFile;  // empty when no backup was made
  bool saved = false;
  // The rule the points were judged by.
  DecisionRule rule = DecisionRule::Simple;
  // The certificate's number: the bench's prefix and the records' sequence,
  // given once when the run is first kept complete; empty until then, and
  // for a run whose records could not be kept.
  std::string certificateNumber;
  // The board's next calibration date ("2027-12-18", local) as the bench's
  // interval gave it when the run ended; empty for a run that did not pass.
  std::string dueDate;

  bool operator==(const CalibrationRecord&) const = default;
};

// Every as-left point of every range passes (and there is at least one);
// a calibration also has to have been saved.
bool Passed(const CalibrationRecord& record);
// The largest error in codes of the points, either sign; 0 for none.
std::int64_t LargestError(const std::vector<PointResult>& points);
// Whether a save made the range worse: an as-left point fails and the
// largest as-left error is beyond the largest one found before the save.
// A range within its tolerance is not worse for a code of noise.
bool MadeWorse(const std::vector<PointResult>& asFound, const std::vector<PointResult>& asLeft);

// What a check window says once every point is in: "Verification PASSED",
// "Verification FAILED", "Verification CONDITIONAL: ..." when guarded acceptance
// left points undecided and failed none, or, when a save just before (whose points found are
// `asFound`) made the range worse, that failure with both largest errors.
std::string CheckVerdict(const std::vector<PointResult>& asFound, const std::vector<PointResult>& asLeft);

// Whether the run has reached its last stage: a check alone, or a
// calibration with its as-left points.
bool Complete(const CalibrationRecord& record);
// "PASS" or "FAIL" for a point or record, as the reports print them.
const char* Verdict(bool pass);
// "PASS", "FAIL" or "CONDITIONAL" for a point.
const char* Verdict(const PointResult& point);
// The same for a record: CONDITIONAL when it would pass but for points
// guarded acceptance left undecided.
const char* Verdict(const CalibrationRecord& record);
// A point's verdict from its error, tolerance and U under `rule`, with
// its uncertainty noted.
void Judge(PointResult& point, const Uncertainty& uncertainty, DecisionRule rule);
// The budget of a range: each term of `uncertainties` once, at its largest.
void AddToBudget(std::vector<Contribution>& budget, const std::vector<Contribution>& terms);
// "simple", "guarded", as records keep the rule.
const char* RuleName(DecisionRule rule);
std::optional<DecisionRule> RuleOfName(const std::string& name);

// One line of JSON, without its line end.
std::string ToJsonLine(const CalibrationRecord& record);
// Nullopt for a line that is not a whole record (a torn write, a hand edit).
std::optional<CalibrationRecord> FromJsonLine(const std::string& line);

// "2026-12-18T19:48:50Z" and "2026-12-18T20:48:50+01:00".
std::string UtcText(const WallTime& time);
std::string LocalText(const WallTime& time);

}  // namespace kelm::records
