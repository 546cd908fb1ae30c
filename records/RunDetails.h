#pragma once
// What the window asks of a program run for its records: who calibrates
// (the name is remembered for the next program run), each board's asset id
// (asked while the bench settings have none) and the room. The answers go
// into the record services, so that every record made afterwards carries
// them, and the operator and the asset ids into the bench settings file. A
// run without a window has none of this: it takes its command line's
// options and never asks.

#include <set>
#include <string>

#include "common/toolkit/Toolkit.h"
#include "platform/PrivateProfile.h"
#include "records/RecordServices.h"

namespace kelm::records {

class RunDetails {
 public:
  RunDetails(IPrivateProfileWriter& writer, std::string settingsPath);

  // The services take their details from here on; the remembered operator
  // stands until one is given.
  void Serve(RecordServices& services);
  // A newly opened board: its asset id as the bench settings keep it.
  void TakeBoard(RecordServices& services, int board);
  // Before a record of `board`, or a run on it: the dialog, unless this
  // program run has asked already and the board has an asset id or was
  // asked for one.
  void AskIfNeeded(IToolkit& toolkit, RecordServices& services, int board, WindowId owner);
  // Calibration > Details...: the dialog with what is known; `board` -1
  // when none is open.
  void Ask(IToolkit& toolkit, RecordServices& services, int board, WindowId owner);

 private:
  // Writes what changed into the bench settings file; false with `error`.
  bool Remember(BenchSettings& settings, const std::string& operatorName, int board, const std::string& assetId,
                std::string& error);

  IPrivateProfileWriter& writer_;
  std::string path_;
  bool asked_ = false;
  std::set<int> boardsAsked_;
};

}  // namespace kelm::records
