/*
 * Builds ready-made calibration records that tests compare with, change a field of, or write out
 * as lines. Point computes a point's errors and tolerance from its codes, and FullRecord assembles
 * such points into a passing ADC calibration with a single range. DacRecord and JudgedRecord each
 * start from a fresh FullRecord and overwrite part of it, so a change there reaches both, along
 * with the tests that spell out its values. Records are returned by value, and a caller may alter
 * its copy freely.
 */
#pragma once
// A record with every field filled, for the tests of records and reports.

#include <cstdlib>

#include "records/CalibrationRecord.h"

namespace kelm::records::test {

// 20 V over 4096 codes, so code -2000 stands for -9.765625 V.
inline constexpr double kAdcVoltsPerCode = 0.0048828125;  // 12-bit, bipolar, gain 1
inline constexpr double kDacVoltsPerCode = 20.0 / 65444;   // bipolar

// The sign is measured minus expected: -2014 against -2000 gives -14 codes and -0.068359375 V. The
// pass flag is taken as given and not checked against the tolerance, so a test can build a point
// whose verdict and error disagree.
inline PointResult Point(const char* label, double volts, int expected, int measured, bool pass,
                         double voltsPerCode = kAdcVoltsPerCode, int toleranceCodes = 1) {
  PointResult p;
  p.label = label;
  p.expectedVolts = volts;
  p.expectedCode = expected;
  p.measuredCode = measured;
  p.errorCodes = measured - expected;
  p.errorVolts = (measured - expected) * voltsPerCode;
  p.toleranceCodes = toleranceCodes;
  p.toleranceVolts = toleranceCodes * voltsPerCode;
  p.pass = pass;
  return p;
}

inline CalibrationRecord FullRecord() {
  CalibrationRecord r;
  r.run = "1797623330-4242";
  r.kind = RecordKind::Calibration;
  r.boardIndex = 3;
  r.model = 7301;
  r.boardLevel = 17;
  r.optionFlags = 1;
  r.boardInfoHex = std::string(296, '0');
  r.program = "Trimin";
  r.version = "1.1";
  // Seconds since 1970 in UTC with the local offset in minutes: 19:48:50 UTC, 20:48:50 on the
  // bench.
  r.time = {1797623330, 60};
  r.operatorName = "tech\xc3\xa9";
  r.instruments = {InstrumentOfSetting("Source: bench source 1"),
                   IdentifiedInstrument("Meter", "TCPIP::127.0.0.1::5026::SOCKET",
                                        "KELM EMU,DMM-7,SN0042,1.0.3")};
  r.instruments[1].calibrationDue = "2027-06-30";
  r.assetId = "LAB-0042";
  r.laboratory = "Bench Lab";
  r.laboratoryAddress = "1 Test Street, Testtown";
  r.ambient = {23.1, 45.0};
  RangeResult range;
  range.channel = "ADC0";
  range.inputConfig = 2;
  range.unipolar = 0;
  range.gain = 1;
  range.asFound = {Point("negative", -9.765625, -2000, -2014, false),
                   Point("zero", 0.0, 0, 12, false), Point("positive", 9.765137, 1999, 2011, false)};
  range.adjustment = {{"negative", 2082, 15}, {"zero", 4085, -11}, {"positive", 2008, -9}};
  range.asLeft = {Point("negative", -9.765625, -2000, -2000, true),
                  Point("between", -4.882813, -1000, -1001, true), Point("zero", 0.0, 0, 0, true),
                  Point("between", 4.882568, 1000, 1000, true),
                  Point("positive", 9.765137, 1999, 1999, true)};
  r.ranges = {range};
  r.backupFile = "/home/tech/Board3 7301.cal";
  // Passed refuses a calibration that was not saved, however good its as-left points.
  r.saved = true;
  return r;
}

// Trimout's record of DAC 0, bipolar: found 14 to 46 codes off, left
// within its 2 codes.
inline CalibrationRecord DacRecord() {
  // What is not overwritten below, such as the adjustment, instruments and gain, stays as
  // FullRecord set it.
  CalibrationRecord r = FullRecord();
  r.program = "Trimout";
  // Here the verdict does follow from the codes: 32723 against 32721 is 2 off and passes, 30
  // against 0 fails.
  const auto point = [](const char* label, double volts, int expected, int measured) {
    return Point(label, volts, expected, measured, std::abs(measured - expected) <= 2,
                 kDacVoltsPerCode, 2);
  };
  RangeResult& range = r.ranges[0];
  range.channel = "DAC0";
  range.inputConfig = 0;
  range.asFound = {point("negative", -10.0, -32722, -32708), point("zero", 0.0, 0, 30),
                   point("positive", 9.999694, 32721, 32767)};
  range.asLeft = {point("negative", -10.0, -32722, -32722), point("between", -5.0, -16361, -16360),
                  point("zero", 0.0, 0, 0), point("between", 4.999694, 16360, 16361),
                  point("positive", 9.999694, 32721, 32723)};
  return r;
}

// FullRecord judged by guarded acceptance: a budget for its range, U at its
// second as-left point, and that point left conditional.
inline CalibrationRecord JudgedRecord() {
  CalibrationRecord r = FullRecord();
  r.rule = DecisionRule::Guarded;
  r.ranges[0].budget = {{"Reference", "normal, k=2", 75e-6}, {"Spread of readings", "s/sqrt(n), n=1000", 5e-6}};
  // This point reads -1001 for -1000, an error as large as its tolerance of 1 code, so any
  // uncertainty reaches past the limit.
  PointResult& edge = r.ranges[0].asLeft[1];
  // A conditional point has pass false as well, which is why the whole record counts as failed.
  edge.pass = false;
  edge.conditional = true;
  edge.uncertaintyVolts = 2.4e-4;
  edge.uncertaintyCodes = 0.79;
  edge.uncertaintyIncludesReference = true;
  return r;
}

}  // namespace kelm::records::test
