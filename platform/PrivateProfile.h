#pragma once
// Reading INI-style configuration files with the semantics of the original
// private-profile reader: section and key names compared without case, the
// first match wins, a missing file, section or key yields the default, and
// the value is cut to the caller's buffer (bufferSize - 1 characters).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelm {

// One configuration file as it was read: every key of every section, so that
// any number of look-ups costs one reading of the file.
class ProfileFile {
 public:
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue, std::size_t bufferSize) const;
  // Leading decimal digits of the value (sign allowed), else the default.
  int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
  // Keeps the first value of a key, as the reader finds them in the file.
  void Add(std::string_view section, std::string_view key, std::string_view value);

 private:
  const std::string* Find(const std::string& section, const std::string& key) const;
  // Names folded to lower case, so that look-ups ignore case.
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

class IPrivateProfileReader {
 public:
  virtual ~IPrivateProfileReader() = default;
  // The whole file, parsed once; nullopt when it cannot be opened for
  // reading. Callers that look up several keys read the file once and ask
  // the result.
  virtual std::optional<ProfileFile> Read(const std::string& path) = 0;
  // Whether the file can be opened for reading (it is closed again at once).
  virtual bool CanOpen(const std::string& path) = 0;

  // One key of a file (a missing file gives the default).
  std::string GetString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& defaultValue,
                        std::size_t bufferSize);
  int GetInt(const std::string& path, const std::string& section, const std::string& key,
             int defaultValue);
};

// Setting one key of a configuration file the way a person would edit it:
// the key's line is rewritten where the reader finds it (its section and
// key compared without case, the first match), or the key is added at the
// end of its section's first occurrence, or the section at the end of the
// file; every other line, comment and key stays as it was. A value with
// spaces at either end, or one a pair of quotes encloses, is written
// quoted, so that it reads back as given.
class IPrivateProfileWriter {
 public:
  virtual ~IPrivateProfileWriter() = default;
  // False with `error` naming the file and why, when the value (a line
  // break, a NUL) cannot be a value or the file could not be written.
  virtual bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value, std::string& error) = 0;
};

// Files on disk, parsed with inih. Only regular files are read; text past
// the first 4 KiB of a line is ignored.
class IniFileReader final : public IPrivateProfileReader {
 public:
  std::optional<ProfileFile> Read(const std::string& path) override;
  bool CanOpen(const std::string& path) override;
};

// Files on disk, replaced whole (a new file beside the old one, then
// renamed over it, reaching the disk first), so that a crash leaves the old
// settings or the new ones; a missing file and its folder are made.
class IniFileWriter final : public IPrivateProfileWriter {
 public:
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, std::string& error) override;
};

// Files held in memory by path (tests); parsed and edited the same way.
class MemoryIniReader final : public IPrivateProfileReader, public IPrivateProfileWriter {
 public:
  void SetFile(const std::string& path, std::string text) { files_[path] = std::move(text); }
  void RemoveFile(const std::string& path) { files_.erase(path); }
  std::optional<ProfileFile> Read(const std::string& path) override;
  bool CanOpen(const std::string& path) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, std::string& error) override;
  const std::string& Text(const std::string& path) const { return files_.at(path); }
  // How many times a file was read, found or not.
  int Reads() const { return reads_; }

 private:
  std::map<std::string, std::string> files_;
  int reads_ = 0;
};

}  // namespace kelm
