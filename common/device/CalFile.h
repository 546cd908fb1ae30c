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

class CalFileWriter {
 public:
  // Creates the file or empties it; IsOpen() tells whether that worked.
  explicit CalFileWriter(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes one line per word and flushes them: false as soon as a line does
  // not reach the file (a full disk shows only when the buffer goes out).
  bool Write(std::span<const std::uint32_t> words);

 private:
  UniqueFile file_;
};

class CalFileReader {
 public:
  explicit CalFileReader(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // The first `count` words; whatever follows them is not looked at.
  // Nothing when the file ends first or a token before them is no word.
  std::optional<std::vector<std::uint32_t>> Read(std::size_t count);

 private:
  // The next white-space-separated token; empty at the end of the file,
  // nothing when it is too long to be a word.
  std::optional<std::string> NextToken();

  UniqueFile file_;
};

}  // namespace kelm
