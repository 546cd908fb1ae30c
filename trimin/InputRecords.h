#pragma once
// Trimin's records: the as-found points of each range and gain as the
// calibration goes, the record of a save, the as-left points that complete
// it, the record of a check alone, and what the records say of the board's
// due date. The wizard tells it what happened; it never looks at the board.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/device/BoardInfo.h"
#include "common/toolkit/Toolkit.h"
#include "records/RecordServices.h"

namespace kelm {

struct InputRange {
  int inputConfig = 1;
  int unipolar = 0;
  int gain = 1;
  auto operator<=>(const InputRange&) const = default;
};

// Where the calibration points sit in the as-found list.
enum InputPoint : int { kPointNegative = 0, kPointZero = 1, kPointPositive = 2 };

class InputRecords {
 public:
  InputRecords(records::RecordServices& services, IToolkit& toolkit);

  // A newly opened board; what was found on the previous one is dropped.
  void SetBoard(int index, int model, const BoardInfo& info, bool highResolution);

  // One measured point against the tolerance of the board.
  records::PointResult Point(const char* label, double volts, int expectedCode, int measuredCode,
                             double voltsPerCode) const;
  void AsFound(const InputRange& range, InputPoint point, const records::PointResult& result);

  // A save went through: its record goes to the file at once, so that a
  // verification given up (or a crash) afterwards still leaves it.
  void Saved(const InputRange& range, const std::string& backupFile, WindowId owner);
  // The as-left points of the run just saved complete its record; without
  // a save just before, they are a check of the board as it stands.
  void Verified(const InputRange& range, const std::vector<records::PointResult>& asLeft,
                bool afterSave, WindowId owner);

  // The board's last passing calibration and due date, as Summary shows them.
  std::string SummaryNote(int boardIndex) const;
  // Tells the operator once per board and program run that it is past due.
  void WarnIfPastDue(WindowId owner);
  // The latest record of the board (the fullest of its run); none if none.
  std::optional<records::CalibrationRecord> Latest(int boardIndex) const;

  records::RecordServices& Services() { return services_; }

 private:
  records::CalibrationRecord NewRecord(records::RecordKind kind, const InputRange& range) const;
  std::vector<records::CalibrationRecord> Runs(int boardIndex) const;
  void Append(const records::CalibrationRecord& record, WindowId owner);

  records::RecordServices& services_;
  IToolkit& toolkit_;
  int boardIndex_ = -1;
  int model_ = 0;
  BoardInfo info_{};
  bool highResolution_ = false;
  std::map<InputRange, std::vector<records::PointResult>> asFound_;
  // The record of the last save, until its as-left points come.
  std::optional<records::CalibrationRecord> saved_;
  std::set<int> warned_;
};

}  // namespace kelm
