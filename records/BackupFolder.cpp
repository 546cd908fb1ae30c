/*
 * Turns the Folder key of the Backups section into an absolute path, using the default when the
 * file or the value is missing.
 */
#include "records/BackupFolder.h"

#include <cstdlib>

#include "platform/Paths.h"

namespace kelm::records {

std::string DefaultBackupFolder() { return DataHome() + "/KELM/zov73er/backups"; }

std::optional<std::string> LoadBackupFolder(IPrivateProfileReader& reader, const std::string& path,
                                            std::string& error) {
  const auto file = reader.Read(path);
  const std::string folder = file ? file->GetString("Backups", "Folder", "", 256) : std::string();
  if (folder.empty()) return DefaultBackupFolder();
  if (folder.front() == '/') return folder;
  const char* home = std::getenv("HOME");
  // substr(1) keeps the slash, so with HOME=/home/u the value ~/b becomes /home/u/b; without an
  // absolute HOME it is refused below.
  if (folder.rfind("~/", 0) == 0 && home != nullptr && home[0] == '/') return home + folder.substr(1);
  error = path + ": [Backups] Folder '" + folder + "' must be an absolute folder or start with ~/";
  return std::nullopt;
}

}  // namespace kelm::records
