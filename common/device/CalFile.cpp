/*
 * Turns 32-bit words into hexadecimal text and back. The writer builds the whole text in memory,
 * then writes and commits it in one go. The reader opens and checks its path on construction; Read
 * then draws tokens through NextToken and ParseCalWord, going on from wherever the stream stands.
 * Read uses the stream unchecked, so IsOpen() must be true first.
 */
#include "common/device/CalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>

#include "platform/UniqueFd.h"

namespace kelm {
namespace {

constexpr std::string_view kHexPrefix = "0x";
// Longer tokens are refused without reading them whole; far more than any
// word written with leading zeros needs.
constexpr std::size_t kLongestToken = 256;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint32_t> ParseCalWord(std::string_view token) {
  // A bare "0x" is too short to lose its prefix, so it fails at the 'x'.
  if (token.size() > kHexPrefix.size() && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
    token.remove_prefix(kHexPrefix.size());
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the 64-bit value cannot overflow: "1FFFFFFFF" is refused at its
    // ninth digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool CalFileWriter::Write(std::span<const std::uint32_t> words) {
  std::string text;
  // Eight digits and a newline per word.
  text.reserve(words.size() * 9);
  char line[16];
  for (std::uint32_t word : words) {
    std::snprintf(line, sizeof line, "%08X\n", static_cast<unsigned>(word));
    text += line;
  }
  // Commit runs only after a complete write.
  return file_.Write(text.data(), text.size()) && file_.Commit(true);
}

CalFileReader::CalFileReader(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    opened_ = Opened::NotAFile;
    return;
  }
  file_.reset(fdopen(fd.Get(), "r"));
  if (!file_) return;
  // The stream owns the descriptor from here; until fdopen succeeds, `fd` still has to close it.
  fd.Release();
  opened_ = Opened::Yes;
}

std::optional<std::string> CalFileReader::NextToken() {
  int c = std::getc(file_.get());
  while (c != EOF && std::isspace(c)) c = std::getc(file_.get());
  std::string token;
  for (; c != EOF && !std::isspace(c); c = std::getc(file_.get())) {
    if (token.size() == kLongestToken) return std::nullopt;
    token.push_back(static_cast<char>(c));
  }
  // At the end of the file this is empty, which ParseCalWord refuses, so a short file fails Read.
  return token;
}

std::optional<std::vector<std::uint32_t>> CalFileReader::Read(std::size_t count) {
  std::vector<std::uint32_t> words;
  words.reserve(count);
  while (words.size() < count) {
    const std::optional<std::string> token = NextToken();
    const std::optional<std::uint32_t> word = token ? ParseCalWord(*token) : std::nullopt;
    if (!word) return std::nullopt;
    words.push_back(*word);
  }
  return words;
}

}  // namespace kelm
