#pragma once
// The command line of a run without a window:
//   trimin  --auto --board N [--ranges bipolar,unipolar] [--gains 1,2,4,8] ...
//   trimout --auto --board N [--ranges bipolar,unipolar] [--dacs 0,1] ...
// with --source RES, --meter RES, --report FILE.pdf, --con FILE, --json,
// --allow-overdue-reference, --operator NAME, --asset ID and
// --ambient CELSIUS[,HUMIDITY] for both.

#include <optional>
#include <string>
#include <vector>

#include "autocal/AutoPlan.h"
#include "records/CalibrationRecord.h"

namespace kelm::autocal {

enum class AutoProgram { Trimin, Trimout };

struct AutoCommandLine {
  AutoPlan plan;
  // The configuration file to read the board from; empty: the one the
  // program would choose itself.
  std::string conFile;
  // What the run tells goes to standard output as JSON Lines, for scripts,
  // in place of the lines for a person.
  bool json = false;
  // Who calibrates (empty: the login name), the board's asset id and the
  // room, as the records and the report carry them.
  std::string operatorName;
  std::string assetId;
  records::Ambient ambient;
};

// Whether any argument is one of the automatic run's (then the program runs
// without a window, or says what is wrong with the command line).
bool MentionsAutomaticRun(const std::vector<std::string>& args);

// Every argument after the program's name. Nothing, with `error` naming the
// argument and what is wrong with it, when the line cannot be used.
std::optional<AutoCommandLine> ParseAutoCommandLine(AutoProgram program, const std::vector<std::string>& args,
                                                    std::string& error);

// The synopsis of a run without a window, one line.
std::string AutoSynopsis(AutoProgram program);

}  // namespace kelm::autocal
