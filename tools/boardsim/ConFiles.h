#pragma once
// The configuration files that describe the emulated boards to the programs
// and the acquisition library.

#include <string>

#include "emulator/Emulator.h"

namespace kelm::emu {

// The listing of every emulated board.
inline constexpr const char* kEmulatedConFile = "emulated.con";

// The file text: one section per board number from 0 to the highest board.
std::string ConFileText(Emulator& emulator);

// Writes the listing, and the default file of board 0's model, into
// `directory`. False with `error` set when a file cannot be written.
bool WriteConFiles(Emulator& emulator, const std::string& directory, std::string& error);

}  // namespace kelm::emu
