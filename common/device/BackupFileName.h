#pragma once
// The name a backup of a board's constants is offered under: it says which
// board, what the file holds and when it was made, so a folder of backups
// reads without opening them.

#include <ctime>
#include <string>

namespace kelm {

// board<N>-<contents>-<YYYYmmdd-HHMMSS>.cal in local time, where contents is
// "inputs" or "outputs-dac<D>".
std::string BackupFileName(int board, const std::string& contents, std::time_t when);

}  // namespace kelm
