#include "platform/PrivateProfile.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/FileReplacement.h"
#include "platform/Flock.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace kelm {
namespace {

// The longest line handed to inih, its end of line included. Longer lines are
// cut to this; the values read (paths and names) are far shorter.
constexpr int kLineLimit = 4096;

// Debian's inih takes its line buffer size and its dialect from globals. The
// default buffer of 200 bytes is too short for a 259-character path after its
// key. Continuation lines and inline comments are turned off: the original
// reader knows neither, so an indented key and a ';' inside a value read as
// they stand. Set once for the process, before the first parse.
void ConfigureInih() {
  static std::once_flag once;
  std::call_once(once, [] {
    ini_max_line = kLineLimit;
    ini_allow_multiline = false;
    ini_allow_inline_comments = false;
    ini_allow_bom = false;  // ReadLine takes it off
  });
}

// The characters of one configuration text, a file's or a string's.
class CharSource {
 public:
  virtual ~CharSource() = default;
  virtual int Next() = 0;  // EOF at the end
};

class StringSource final : public CharSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  int Next() override {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : EOF;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

class FileSource final : public CharSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  // Unlocked: the file is this parse's own, and a lock per character would
  // cost more than the parse.
  int Next() override { return getc_unlocked(file_); }

 private:
  std::FILE* file_;
};

struct Parse {
  CharSource& source;
  ProfileFile file;
  std::string line;  // the line last handed to inih, as it was read
  bool firstLine = true;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// inih's line reader. A line longer than the buffer is cut and the rest of it
// skipped, so that its tail can never read as a line of its own. A NUL byte
// ends what inih sees of its line. A byte order mark is taken off the first
// line here, so that the copy kept for OnValue matches what inih parses.
char* ReadLine(char* line, int size, void* stream) {
  auto& parse = *static_cast<Parse*>(stream);
  if (size < 2) return nullptr;
  int c = parse.source.Next();
  if (c == EOF) return nullptr;
  int length = 0;
  for (; c != EOF && c != '\n'; c = parse.source.Next()) {
    if (length < size - 2) line[length++] = static_cast<char>(c);
  }
  std::string_view text(line, strnlen(line, static_cast<std::size_t>(length)));
  if (std::exchange(parse.firstLine, false) && text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  parse.line.assign(text);
  std::memcpy(line, parse.line.data(), parse.line.size());
  line[parse.line.size()] = '\n';
  line[parse.line.size() + 1] = '\0';
  return line;
}

std::string_view TrimSpaces(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The original reader splits a line at its first '=' only (inih also splits
// at ':', so "BoardName: x" would read as a key) and drops one pair of
// matching single or double quotes around the value.
struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> SplitAtEquals(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = TrimSpaces(line.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return KeyValue{TrimSpaces(line.substr(0, equals)), value};
}

// inih finds the sections and tells which lines hold a value; the key and
// the value are taken from the line itself.
int OnValue(void* user, const char* section, const char* /*key*/, const char* /*value*/) {
  auto& parse = *static_cast<Parse*>(user);
  if (const std::optional<KeyValue> pair = SplitAtEquals(parse.line))
    parse.file.Add(section, pair->key, pair->value);
  return 1;
}

// Every key of the text, in one pass.
ProfileFile ParseAll(CharSource& source) {
  ConfigureInih();
  Parse parse{source, {}, {}, true};
  ini_parse_stream(ReadLine, &parse, OnValue, &parse);
  return std::move(parse.file);
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is a configuration file: a folder cannot be read, and
// a pipe or device would block or never end. Opened without blocking so that
// a pipe is refused instead of waited on.
FilePtr OpenRegularFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FilePtr file(fdopen(fd.Get(), "r"));
  if (file) fd.Release();
  return file;
}

std::string StringOr(const std::string* value, const std::string& defaultValue,
                     std::size_t bufferSize) {
  std::string text = value ? *value : defaultValue;
  text.resize(std::min(text.size(), bufferSize == 0 ? 0 : bufferSize - 1));
  return text;
}

// Optional sign and the leading decimal digits; anything else is no number.
// Values beyond the range of int saturate.
int IntOr(const std::string* value, int defaultValue) {
  if (!value) return defaultValue;
  const std::string& text = *value;
  std::size_t pos = 0;
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return defaultValue;
  long long magnitude = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = std::min<long long>(magnitude * 10 + (text[pos] - '0'), 1LL + INT_MAX);
  }
  return static_cast<int>(std::clamp<long long>(negative ? -magnitude : magnitude, INT_MIN,
                                                INT_MAX));
}

// What the reader makes of one line (its end taken off): a section's
// header or a key, each named as folded; anything else is neither.
struct LineMeaning {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string name;
};

LineMeaning MeaningOf(std::string_view line) {
  const std::string_view text = TrimSpaces(line);
  if (text.empty() || text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    return {LineMeaning::kSection, Folded(text.substr(1, close - 1))};
  }
  if (const std::optional<KeyValue> pair = SplitAtEquals(line)) return {LineMeaning::kKey, Folded(pair->key)};
  return {};
}

// The value as a line holds it: quoted where the reader would otherwise
// take its outer spaces or quotes off.
std::string StoredValue(std::string_view value) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (!value.empty() && (isSpace(value.front()) || isSpace(value.back()) || quoted))
    return "\"" + std::string(value) + "\"";
  return std::string(value);
}

// The text with the key set, as IPrivateProfileWriter describes it.
std::string WithValue(std::string_view text, const std::string& section, const std::string& key,
                      const std::string& value) {
  const std::string wantedSection = Folded(section), wantedKey = Folded(key);
  const std::string lineEnd = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string stored = StoredValue(value);
  bool inSection = false;
  int occurrences = 0;
  std::size_t insertAt = std::string_view::npos;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const LineMeaning meaning =
        MeaningOf(begin == 0 && line.starts_with(kByteOrderMark) ? line.substr(kByteOrderMark.size()) : line);
    if (meaning.kind == LineMeaning::kSection) {
      inSection = meaning.name == wantedSection;
      if (inSection) ++occurrences;
    }
    if (inSection && meaning.kind == LineMeaning::kKey && meaning.name == wantedKey) {
      // The key as it is spelled there; the line's end stays.
      return std::string(text.substr(0, begin + line.find('='))) + "=" + stored +
             std::string(text.substr(begin + line.size()));
    }
    if (inSection && occurrences == 1 && meaning.kind != LineMeaning::kOther) insertAt = end;
    begin = end;
  }
  const std::string added = key + "=" + stored + lineEnd;
  if (insertAt != std::string_view::npos) {
    const bool ended = text[insertAt - 1] == '\n';
    return std::string(text.substr(0, insertAt)) + (ended ? "" : lineEnd) + added +
           std::string(text.substr(insertAt));
  }
  std::string edited(text);
  if (!edited.empty() && edited.back() != '\n') edited += lineEnd;
  if (!edited.empty()) edited += lineEnd;
  return edited + "[" + section + "]" + lineEnd + added;
}

// The file a writer edits, made empty when it is missing (and its folder,
// 0700), and locked against the other programs of the suite editing it at
// the same time until the descriptor goes. The lock counts only on the file
// the path still names once it is held: a writer before may have put a new
// one in its place.
UniqueFd LockedForEdit(const std::string& path, std::string& error) {
  if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
    MakeDirectories(path.substr(0, slash), 0700);
  for (;;) {
    struct stat named {}, held {};
    if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
      error = path + ": is not a regular file";
      return {};
    }
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd || !Flock(fd.Get(), LOCK_EX) || fstat(fd.Get(), &held) != 0) {
      error = path + ": " + std::strerror(errno);
      return {};
    }
    if (!S_ISREG(held.st_mode)) {
      error = path + ": is not a regular file";
      return {};
    }
    if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
  }
}

// A value must stay on its line, and the reader stops at a NUL.
bool RefusesValue(const std::string& path, const std::string& value, std::string& error) {
  if (value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return false;
  error = path + ": a value cannot hold a line break or a NUL";
  return true;
}

}  // namespace

void ProfileFile::Add(std::string_view section, std::string_view key, std::string_view value) {
  values_.try_emplace({Folded(section), Folded(key)}, value);
}

const std::string* ProfileFile::Find(const std::string& section, const std::string& key) const {
  const auto it = values_.find({Folded(section), Folded(key)});
  return it == values_.end() ? nullptr : &it->second;
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue,
                                   std::size_t bufferSize) const {
  return StringOr(Find(section, key), defaultValue, bufferSize);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key,
                        int defaultValue) const {
  return IntOr(Find(section, key), defaultValue);
}

std::string IPrivateProfileReader::GetString(const std::string& path, const std::string& section,
                                             const std::string& key,
                                             const std::string& defaultValue,
                                             std::size_t bufferSize) {
  return Read(path).value_or(ProfileFile{}).GetString(section, key, defaultValue, bufferSize);
}

int IPrivateProfileReader::GetInt(const std::string& path, const std::string& section,
                                  const std::string& key, int defaultValue) {
  return Read(path).value_or(ProfileFile{}).GetInt(section, key, defaultValue);
}

std::optional<ProfileFile> IniFileReader::Read(const std::string& path) {
  FilePtr file = OpenRegularFile(path);
  if (!file) return std::nullopt;
  FileSource source(file.get());
  return ParseAll(source);
}

bool IniFileReader::CanOpen(const std::string& path) { return OpenRegularFile(path) != nullptr; }

std::optional<ProfileFile> MemoryIniReader::Read(const std::string& path) {
  ++reads_;
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  StringSource source(it->second);
  return ParseAll(source);
}

bool MemoryIniReader::CanOpen(const std::string& path) { return files_.count(path) != 0; }

bool MemoryIniReader::WriteString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& value, std::string& error) {
  if (RefusesValue(path, value, error)) return false;
  std::string& text = files_[path];
  text = WithValue(text, section, key, value);
  return true;
}

bool IniFileWriter::WriteString(const std::string& path, const std::string& section, const std::string& key,
                                const std::string& value, std::string& error) {
  if (RefusesValue(path, value, error)) return false;
  const UniqueFd locked = LockedForEdit(path, error);
  if (!locked) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(locked.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": could not be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string edited = WithValue(text, section, key, value);
  errno = 0;
  FileReplacement replacement(path);
  if (!replacement.Write(edited.data(), edited.size()) || !replacement.Commit(true)) {
    error = path + ": could not be written" + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
    return false;
  }
  return true;
}

}  // namespace kelm
