/*
 * Picks the folder and the file name for a run's backup of the board's constants; the name is only
 * chosen here, and no file is created.
 */
#include "autocal/BackupName.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/toolkit/Format.h"
#include "platform/Paths.h"

namespace kelm::autocal {

std::optional<std::string> NewBackupPath(const std::string& folder, int board, std::time_t when,
                                         std::string& error) {
  if (!MakeDirectories(folder, 0700)) {
    error = "cannot make the backup folder " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::error_code ec;
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = folder + "/" + Format("board%d-%s", board, stamp);
  // The first try has no suffix, so a second backup of board 0 within the same second ends in
  // "-2.cal". symlink_status does not follow links, so a dangling link also counts as taken.
  for (int n = 1; n < 10000; ++n) {
    const std::string path = stem + (n == 1 ? std::string() : Format("-%d", n)) + ".cal";
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  }
  error = "no free backup name in " + folder;
  return std::nullopt;
}

std::string BackupFolder(const std::string& initialName, const std::string& fallback) {
  const std::filesystem::path named(initialName);
  std::error_code ec;
  // A bare "x.cal" has no parent path and goes on to the fallback.
  if (named.has_parent_path() && std::filesystem::is_directory(named.parent_path(), ec))
    return named.parent_path().string();
  if (!fallback.empty()) return fallback;
  return DataHome() + "/KELM/zov73er/backups";
}

}  // namespace kelm::autocal
