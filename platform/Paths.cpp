#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kelm {
namespace {

// An XDG variable counts only when it holds an absolute path; relative
// values are to be ignored, as the XDG conventions say.
std::string XdgVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : "/";
}

std::string XdgFolder(const char* variable, const char* underHome) {
  std::string folder = XdgVariable(variable);
  return folder.empty() ? HomeDir() + underHome : folder;
}

// The shared /tmp fallback could have been made by someone else first: only
// a real folder of our own is used, and it is closed to other users.
bool IsPrivateFolderOfOurs(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return false;
  }
  return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }
std::string StateHome() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

std::string RuntimeDir() {
  std::string folder = XdgVariable("XDG_RUNTIME_DIR");
  if (!folder.empty()) return folder;
  folder = "/tmp/kelm-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolderOfOurs(folder) ? folder : std::string();
}

std::string DiagnosticsDir() {
  return EnvironmentOr("ZOV73ER_DIAGNOSTICS_DIR", DataHome() + "/KELM/zov73er/Diagnostics");
}

std::string EmulatorDir() {
  return EnvironmentOr("ZOV73ER_EMULATOR_DIR", StateHome() + "/KELM/zov73er");
}

bool MakeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FileInFolder(const std::string& directory, const std::string& name,
                         const std::string& suffix) {
  if (directory.empty()) return {};
  std::string path = directory + '/';
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // A leading '.' is escaped so that "." and ".." never name a folder; a
    // space stays, so that "_Kelm Shared Info_" is a file of that name.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || (c == '.' && i > 0) || c == '_' || c == '-' ||
                       c == ' ';
    if (plain) {
      path += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      path += escaped;
    }
  }
  return path + suffix;
}

}  // namespace kelm
