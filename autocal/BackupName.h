#pragma once
// Where an automatic run backs the board's constants up: the file the
// wizard's Backup dialog proposes (named for the board, what it holds and the
// time), never one that exists already.

#include <optional>
#include <string>

namespace kelm::autocal {

// The proposed file's name in `folder`, else in the proposal's own folder,
// else in the default backup folder; with "-2", "-3" ... before ".cal" while
// that name is taken. The folder is made (0700) if it is missing; none with
// `error` when it cannot be.
std::optional<std::string> NewBackupPath(const std::string& proposed, const std::string& folder,
                                         std::string& error);

}  // namespace kelm::autocal
