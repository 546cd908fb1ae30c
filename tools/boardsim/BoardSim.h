#pragma once
// boardsim: the technician's and the tests' tool for emulated boards and
// their bench. Errors are one line on `err` and a non-zero result: 2 for a
// command line that cannot be understood, 1 for an operation that failed.

#include <ostream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"

namespace kelm::emu {

int RunBoardSim(const std::vector<std::string>& args, Emulator& emulator,
                const std::string& diagnosticsDir, std::ostream& out, std::ostream& err);

}  // namespace kelm::emu
