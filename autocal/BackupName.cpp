/*
 * Turns the name a Backup dialog proposes into a path that nothing occupies yet, making its folder
 * on the way but not the file itself.
 */
#include "autocal/BackupName.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/toolkit/Format.h"
#include "platform/Paths.h"
#include "records/BackupFolder.h"

namespace kelm::autocal {

std::optional<std::string> NewBackupPath(const std::string& proposed, const std::string& folder,
                                         std::string& error) {
  const std::filesystem::path named(proposed);
  std::string dir = folder;
  if (dir.empty()) dir = named.has_parent_path() ? named.parent_path().string() : records::DefaultBackupFolder();
  // Tested before the folder is made, so a proposal ending in a slash fails without leaving a new
  // directory behind.
  if (!named.has_filename()) {
    error = "no name for the backup in " + dir;
    return std::nullopt;
  }
  if (!MakeDirectories(dir, 0700)) {
    error = "cannot make the backup folder " + dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string stem = dir + "/" + named.stem().string();
  const std::string extension = named.extension().string();
  std::error_code ec;
  // With b.cal and b-2.cal present the result is b-3.cal. symlink_status looks at a link itself,
  // so even a dangling one counts as taken.
  for (int n = 1; n < 10000; ++n) {
    const std::string path = stem + (n == 1 ? std::string() : Format("-%d", n)) + extension;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  }
  error = "no free backup name in " + dir;
  return std::nullopt;
}

}  // namespace kelm::autocal
