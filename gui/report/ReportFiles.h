#pragma once
// How a report's files reach the disk: each is written whole into a new
// file beside its name and renamed over it, so a reader never sees half a
// report and nothing is written through a link or into a device or pipe.

#include <string>
#include <string_view>

namespace kelm::report {

// Why a report cannot be written at `path`, checked before any work is
// done: its folder missing or not writable; the name a folder, a FIFO or
// another file that is not a plain one, or a symbolic link. Empty when it
// can be written.
std::string ReportFileProblem(const std::string& path);

// Whether a plain file is at `path` now (one the report would replace).
bool PlainFileExists(const std::string& path);

// `bytes` into a new file in the folder of `path`, flushed to the disk and
// then renamed over `path`; false with `error` set, and nothing left
// behind, when that fails.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace kelm::report
