#pragma once
// Where the suite keeps its files on Linux, following the XDG conventions;
// each folder can be moved with its own environment variable.

#include <string>

namespace kelm {

// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::string StateHome();
// $XDG_RUNTIME_DIR, else /tmp/kelm-<uid> (created 0700). Empty when that
// folder cannot be made or is not a real folder of this user's own.
std::string RuntimeDir();
// $ZOV73ER_DIAGNOSTICS_DIR, else DataHome()/KELM/zov73er/Diagnostics.
std::string DiagnosticsDir();
// $ZOV73ER_EMULATOR_DIR, else StateHome()/KELM/zov73er.
std::string EmulatorDir();
// Creates the folder and its parents; false when that fails.
bool MakeDirectories(const std::string& path, unsigned mode = 0755);
// The file called `name` + `suffix` in `directory`, with every character
// that is not a letter, digit, space, '.', '_' or '-' (and a leading '.') written
// as %XX, so that any name stays one file in that folder. Empty when
// `directory` is empty.
std::string FileInFolder(const std::string& directory, const std::string& name,
                         const std::string& suffix);

}  // namespace kelm
