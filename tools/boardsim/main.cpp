/*
 * Passes the command line to RunBoardSim with a folder-based emulator; its result becomes the exit
 * status.
 */
#include <iostream>

#include "emulator/Emulator.h"
#include "platform/Paths.h"
#include "tools/boardsim/BoardSim.h"

int main(int argc, char** argv) {
  auto emulator = kelm::emu::Emulator::InFolder(kelm::EmulatorDir());
  // Leaves out argv[0], the program name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelm::emu::RunBoardSim(args, *emulator, kelm::DiagnosticsDir(), std::cout, std::cerr);
}
