/*
 * Builds calibration and verification records for the current board, appends them to that board's
 * file and reads them back for the due date and the latest run. As-found points collect per range
 * until Saved moves them into a record; that record is written and also kept in saved_, so that
 * Verified can complete it with as-left points. SetBoard has to come first, since new records take
 * their board details from it. The reading methods go to the file on each call and cache nothing.
 */
#include "trimin/InputRecords.h"

#include <cstdio>
#include <cstdlib>

#include "common/toolkit/Format.h"
#include "records/RecordFile.h"

namespace kelm {

using records::CalibrationRecord;
using records::PointResult;

InputRecords::InputRecords(records::RecordServices& services, IToolkit& toolkit)
    : services_(services), toolkit_(toolkit) {}

// Clears the points and the pending record, which belong to the previous board, but leaves warned_
// alone: reopening a board already warned about stays quiet.
void InputRecords::SetBoard(int index, int model, const BoardInfo& info, bool highResolution) {
  boardIndex_ = index;
  model_ = model;
  info_ = info;
  highResolution_ = highResolution;
  asFound_.clear();
  saved_.reset();
}

PointResult InputRecords::Point(const char* label, double volts, int expectedCode,
                                int measuredCode, double voltsPerCode) const {
  PointResult p;
  p.label = label;
  p.expectedVolts = volts;
  p.expectedCode = expectedCode;
  p.measuredCode = measuredCode;
  p.errorCodes = measuredCode - expectedCode;
  p.errorVolts = p.errorCodes * voltsPerCode;
  p.toleranceCodes = services_.settings.InputToleranceCodes(highResolution_);
  p.toleranceVolts = p.toleranceCodes * voltsPerCode;
  // The limit itself passes, on either side: with a tolerance of 3, expected -20 and measured -23
  // give an error of -3 and a pass, while -24 fails.
  p.pass = std::abs(p.errorCodes) <= p.toleranceCodes;
  return p;
}

void InputRecords::AsFound(const InputRange& range, InputPoint point, const PointResult& result) {
  std::vector<PointResult>& points = asFound_[range];
  // The first point of a range makes all three slots, and those not yet measured keep an empty
  // label, which Saved uses to skip them. Measuring a point again overwrites its slot.
  if (points.size() <= static_cast<std::size_t>(point)) points.resize(kPointPositive + 1);
  points[static_cast<std::size_t>(point)] = result;
}

CalibrationRecord InputRecords::NewRecord(records::RecordKind kind, const InputRange& range) const {
  CalibrationRecord r;
  r.time = services_.wallClock.Now();
  r.run = records::NewRunId(r.time);
  r.kind = kind;
  r.boardIndex = boardIndex_;
  r.model = model_;
  r.boardLevel = info_.boardLevel;
  r.optionFlags = info_.optionFlags;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info_);
  // Two digits per byte keep the leading zero, so byte 10 becomes 0A and each pair maps to one
  // byte of info_ in memory order.
  for (std::size_t i = 0; i < sizeof info_; ++i) r.boardInfoHex += Format("%02X", bytes[i]);
  r.program = "Trimin";
  r.version = services_.version;
  r.operatorName = services_.operatorName;
  r.instruments = services_.settings.instruments;
  records::RangeResult rr;
  rr.channel = "ADC0";
  rr.inputConfig = range.inputConfig;
  rr.unipolar = range.unipolar;
  rr.gain = range.gain;
  // A record made here has exactly one range; Saved and Verified rely on that when they use
  // ranges[0].
  r.ranges.push_back(rr);
  return r;
}

void InputRecords::Saved(const InputRange& range, const std::string& backupFile, WindowId owner) {
  CalibrationRecord r = NewRecord(records::RecordKind::Calibration, range);
  // Points never measured in this run (the unipolar range has no negative
  // point) have no as-found figures.
  if (auto found = asFound_.find(range); found != asFound_.end())
    for (const PointResult& p : found->second)
      if (!p.label.empty()) r.ranges[0].asFound.push_back(p);
  r.backupFile = backupFile;
  r.saved = true;
  // The points now belong to this record, so a later calibration of the same range starts with
  // none.
  asFound_.erase(range);
  Append(r, owner);
  // Kept even if the write failed, since Append only reports that; a following verification then
  // writes the complete record.
  saved_ = r;
}

void InputRecords::Verified(const InputRange& range, const std::vector<PointResult>& asLeft,
                            bool afterSave, WindowId owner) {
  CalibrationRecord r;
  // The as-left points join the saved record only if configuration, polarity and gain all match.
  // The copy keeps its run id and as-found points and takes a new time, so the file gets a second
  // record of the same run.
  if (afterSave && saved_ && saved_->ranges[0].inputConfig == range.inputConfig &&
      saved_->ranges[0].unipolar == range.unipolar && saved_->ranges[0].gain == range.gain) {
    r = *saved_;
    r.time = services_.wallClock.Now();
  } else {
    r = NewRecord(records::RecordKind::Verification, range);
    r.ranges[0].asFound = asLeft;  // a check finds the board as it leaves it
  }
  r.ranges[0].asLeft = asLeft;
  // Cleared in both cases, so one save is completed at most once and a later check gets a record
  // of its own.
  saved_.reset();
  Append(r, owner);
}

void InputRecords::Append(const CalibrationRecord& record, WindowId owner) {
  std::string error;
  if (records::AppendRecord(records::RecordFilePath(services_.directory, record.boardIndex), record,
                            error))
    return;
  toolkit_.MessageBox(owner, "The calibration record could not be written:\n" + error,
                      BoxButtons::Ok, BoxIcon::Exclamation);
}

// Reduces the log to one record per run, so a save and its verification do not count twice.
// Warnings from reading go to stderr and do not stop the caller.
std::vector<CalibrationRecord> InputRecords::Runs(int boardIndex) const {
  const records::RecordLog log =
      records::ReadRecords(records::RecordFilePath(services_.directory, boardIndex));
  for (const std::string& warning : log.warnings) std::fprintf(stderr, "trimin: %s\n", warning.c_str());
  return records::LatestOfEachRun(log.records);
}

std::string InputRecords::SummaryNote(int boardIndex) const {
  const records::DueState state = records::DueStateOf(Runs(boardIndex), services_.settings.dueMonths);
  if (!state.lastCalibration) return "Last Calibration = None Recorded\nCalibration Due = Unknown";
  // Reads due without a test of its own, relying on it being set whenever lastCalibration is.
  return "Last Calibration = " + records::LocalDate(*state.lastCalibration) +
         "\nCalibration Due = " + records::LocalDate(*state.due);
}

void InputRecords::WarnIfPastDue(WindowId owner) {
  if (boardIndex_ < 0 || warned_.count(boardIndex_) != 0) return;
  const records::DueState state = records::DueStateOf(Runs(boardIndex_), services_.settings.dueMonths);
  if (!records::IsPastDue(state, services_.wallClock.Now())) return;
  // Marked before the box opens, so a call made while it is up returns at once. A board not yet
  // past due is not marked and is checked again next time.
  warned_.insert(boardIndex_);
  toolkit_.MessageBox(owner,
                      Format("Board %d is past its calibration due date (%s).\nLast calibration: %s",
                             boardIndex_, records::LocalDate(*state.due).c_str(),
                             records::LocalDate(*state.lastCalibration).c_str()),
                      BoxButtons::Ok, BoxIcon::Exclamation);
}

std::optional<CalibrationRecord> InputRecords::Latest(int boardIndex) const {
  const std::vector<CalibrationRecord> runs = Runs(boardIndex);
  if (runs.empty()) return std::nullopt;
  // Taking the last element relies on Runs returning the newest run at the end.
  return runs.back();
}

}  // namespace kelm
