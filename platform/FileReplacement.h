#pragma once
// A new version of a file, written beside it and put in its place only when
// it is complete: until Commit() the old file stays as it was, and a
// replacement that is given up (or never committed) leaves nothing behind.

#include <cstddef>
#include <string>

#include "platform/UniqueFd.h"

namespace kelm {

class FileReplacement {
 public:
  // Creates the temporary file in the target's folder (a symlink's target
  // is the file replaced); IsOpen() tells whether that worked. A target that
  // exists and is not a regular file is never replaced. The new file gets
  // `mode`, or by default the old file's mode (a new one's: 0666 less the
  // umask).
  explicit FileReplacement(const std::string& target, int mode = kModeOfTarget);
  static constexpr int kModeOfTarget = -1;
  ~FileReplacement();  // removes the temporary file unless committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool IsOpen() const { return static_cast<bool>(fd_); }
  // Appends the bytes; false when any of them did not reach the file, which
  // gives the replacement up at once.
  bool Write(const void* data, std::size_t size);
  // Puts the file in place of the target. With `durable`, its contents
  // reach the disk before the rename and the rename before Commit returns,
  // so that a crash of the machine leaves the old file or the new one.
  // False (and given up) when that fails.
  bool Commit(bool durable);

 private:
  void Abandon();

  std::string target_;
  std::string temporary_;
  UniqueFd fd_;
};

}  // namespace kelm
