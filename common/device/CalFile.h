#pragma once
// Backup (.cal) files: a text file of 32-bit words, one per line as eight
// upper-case hexadecimal digits, in the order the board's blocks hold them.
// Readers take white-space-separated words of either case, so files edited
// by hand or written with other line ends restore the same.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileReplacement.h"

namespace kelm {

// One word as a file token: hexadecimal digits of either case, with or
// without "0x", whose value fits in 32 bits (leading zeros are no fault).
// Nothing for anything else, so a damaged file never puts a made-up word on
// the board.
std::optional<std::uint32_t> ParseCalWord(std::string_view token);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A backup replaces the previous file only once it is whole and on disk: a
// board that cannot be read or a full disk leaves the old backup as it was.
class CalFileWriter {
 public:
  // Prepares the new file beside `path`; IsOpen() tells whether that worked.
  explicit CalFileWriter(const std::string& path) : file_(path) {}
  bool IsOpen() const { return file_.IsOpen(); }
  // Writes one line per word and puts the file in place: false when any of
  // it did not reach the disk, the old file then unchanged. Once only.
  bool Write(std::span<const std::uint32_t> words);

 private:
  FileReplacement file_;
};

class CalFileReader {
 public:
  enum class Opened { Yes, No, NotAFile };
  // Never waits: a FIFO or a device is opened without blocking, then refused.
  explicit CalFileReader(const std::string& path);
  bool IsOpen() const { return opened_ == Opened::Yes; }
  // No: the path cannot be opened; NotAFile: it is no regular file.
  Opened State() const { return opened_; }
  // The first `count` words; whatever follows them is not looked at.
  // Nothing when the file ends first or a token before them is no word.
  std::optional<std::vector<std::uint32_t>> Read(std::size_t count);

 private:
  // The next white-space-separated token; empty at the end of the file,
  // nothing when it is too long to be a word.
  std::optional<std::string> NextToken();

  UniqueFile file_;
  Opened opened_ = Opened::No;
};

}  // namespace kelm
