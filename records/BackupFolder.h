#pragma once
// Where backups of the boards' constants go, from our bench settings file
// (BenchSettingsPath()):
//
//   [Backups]
//   Folder=~/calibration/backups   ; ~/ is the home folder
//
// Missing or empty: $XDG_DATA_HOME/KELM/zov73er/backups.

#include <optional>
#include <string>

#include "platform/PrivateProfile.h"

namespace kelm::records {

std::string DefaultBackupFolder();

// The folder, or nullopt with `error` naming the key: a relative folder
// would depend on where the program was started, so it is refused.
std::optional<std::string> LoadBackupFolder(IPrivateProfileReader& reader, const std::string& path,
                                            std::string& error);

}  // namespace kelm::records
