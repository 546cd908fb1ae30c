#pragma once
// A wizard's records of one board at a time: the as-found points of each
// range as the calibration goes, the record of a save, the as-left points
// that complete it, the record of a check alone, and what the records say
// of the board's due date. The wizard tells it what happened; it never
// looks at the board.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/device/BoardInfo.h"
#include "common/toolkit/Toolkit.h"
#include "records/RecordServices.h"

namespace kelm::records {

// One range of one channel: "ADC0" with its input configuration and gain,
// "DAC0" or "DAC1" with configuration 0 and gain 1.
struct RecordRange {
  std::string channel;
  int inputConfig = 0;
  int unipolar = 0;
  int gain = 1;
  auto operator<=>(const RecordRange&) const = default;
};

// Where the calibration points sit in the as-found list.
enum RecordPoint : int { kPointNegative = 0, kPointZero = 1, kPointPositive = 2 };

// The save's backup as the record names it: `backup` runs as it is, and
// `backedUp` is set once it wrote the file.
std::function<int()> NotingBackup(std::function<int()> backup, bool& backedUp);

class BoardRecords {
 public:
  // `program` names the wizard in its records ("Trimin", "Trimout").
  BoardRecords(RecordServices& services, IToolkit& toolkit, std::string program);

  // A newly opened board; what was found on the previous one is dropped.
  void SetBoard(int index, int model, const BoardInfo& info, bool highResolution);

  // One measured point against the tolerance of the range's channel (of
  // the board's resolution for an input), judged by the bench's decision
  // rule with its uncertainty: the reference's accuracy (the source for an
  // input, the meter for an output), the spread of the readings it was
  // taken from and the resolutions. A point read in volts (a meter's
  // reading) keeps them, and its error in volts is theirs. The terms go
  // into the range's budget.
  PointResult Point(const RecordRange& range, const char* label, double volts, int expectedCode,
                    int measuredCode, double voltsPerCode,
                    std::optional<double> measuredVolts = std::nullopt, ReadingSpread spread = {});
  // The next point read in volts is the mean of readings of this spread
  // (an automatic run's meter averaged them before typing the mean).
  void NextReadingSpread(ReadingSpread spread) { nextSpread_ = spread; }
  void AsFound(const RecordRange& range, RecordPoint point, const PointResult& result);

  // A save went through, its constants computed from `adjustment`: its
  // record goes to the file at once, so that a verification given up (or a
  // crash) afterwards still leaves it.
  void Saved(const RecordRange& range, const std::vector<AdjustmentPoint>& adjustment,
             const std::string& backupFile, WindowId owner);
  // The as-left points of the run just saved complete its record; without
  // a save just before, they are a check of the board as it stands.
  void Verified(const RecordRange& range, const std::vector<PointResult>& asLeft,
                bool afterSave, WindowId owner);
  // What the run just saved found of the range before its save, for its
  // as-left check to compare with; none without such a save.
  std::vector<PointResult> SavedAsFound(const RecordRange& range) const;

  // The board's last passing calibration and due date, as Summary shows them.
  std::string SummaryNote(int boardIndex) const;
  // Tells the operator once per board and program run that it is past due,
  // and once per program run that no records can be kept, and why, and that
  // a reference instrument is past its own due date.
  void WarnIfPastDue(WindowId owner);
  // The latest record of the board (the fullest of its run); none if none.
  std::optional<CalibrationRecord> Latest(int boardIndex) const;
  // Calibration > Report...: the latest record of the board as a PDF and an
  // HTML file beside it, where the technician chooses, with its certificate
  // number.
  void Report(int boardIndex, WindowId owner);
  // Verify... and Report... at the end of the Calibration popup, and
  // Details... where the window asks them.
  void AppendMenuItems(MenuId calibrationPopup);
  // What the window asks of its program run before the first record of the
  // board, or before an automatic run on it begins (so that it never asks
  // mid-run); nothing in a run without a window.
  void AskDetails(WindowId owner);
  // Calibration > Details...: the operator, the board's asset id and the
  // room, seen and changed.
  void EditDetails(WindowId owner);

  RecordServices& Services() { return services_; }

 private:
  CalibrationRecord NewRecord(RecordKind kind, const RecordRange& range) const;
  // The automatic run's instruments as they answered, else the bench
  // settings' own, with a role whose due date is set and whose instrument
  // was never typed as "(not identified)", so that its date is warned of
  // and recorded all the same.
  std::vector<Instrument> RunInstruments() const;
  // Whether the last save, still waiting for its as-left points, was of `range`.
  bool SavedIs(const RecordRange& range) const;
  void Say(WindowId owner, const std::string& text);
  DueState Due(int boardIndex) const;
  void Append(CalibrationRecord record, bool complete, WindowId owner);

  RecordServices& services_;
  IToolkit& toolkit_;
  std::string program_;
  int boardIndex_ = -1;
  int model_ = 0;
  BoardInfo info_{};
  bool highResolution_ = false;
  std::map<RecordRange, std::vector<PointResult>> asFound_;
  std::map<RecordRange, std::vector<Contribution>> budgets_;
  // The record of the last save, until its as-left points come.
  std::optional<CalibrationRecord> saved_;
  std::set<int> warned_;
  bool toldNoStore_ = false;
  bool toldOverdue_ = false;
  std::optional<ReadingSpread> nextSpread_;
};

}  // namespace kelm::records
