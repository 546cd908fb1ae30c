#pragma once
// Where an automatic run backs the board's constants up: a new file named
// for the board and the time, never one that exists already.

#include <ctime>
#include <optional>
#include <string>

namespace kelm::autocal {

// `folder`/board<N>-<YYYYmmdd-HHMMSS>.cal in local time, with "-2", "-3" ...
// before ".cal" while that name is taken. The folder is made (0700) if it is
// missing; none with `error` when it cannot be.
std::optional<std::string> NewBackupPath(const std::string& folder, int board, std::time_t when,
                                         std::string& error);

// The folder a run's backup goes to: that of the dialog's initial name when
// it names one that exists, else `fallback`, else
// $XDG_DATA_HOME/KELM/zov73er/backups.
std::string BackupFolder(const std::string& initialName, const std::string& fallback);

}  // namespace kelm::autocal
