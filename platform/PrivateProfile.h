#pragma once
// Reading INI-style configuration files with the semantics of the original
// private-profile reader: section and key names compared without case, the
// first match wins, a missing file, section or key yields the default, and
// the value is cut to the caller's buffer (bufferSize - 1 characters).

#include <map>
#include <string>

namespace kelm {

class IPrivateProfileReader {
 public:
  virtual ~IPrivateProfileReader() = default;
  virtual std::string GetString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue,
                                std::size_t bufferSize) = 0;
  // Leading decimal digits of the value (sign allowed), else the default.
  virtual int GetInt(const std::string& path, const std::string& section, const std::string& key,
                     int defaultValue) = 0;
  // Whether the file can be opened for reading (it is closed again at once).
  virtual bool CanOpen(const std::string& path) = 0;
};

// Files on disk, parsed with inih. Only regular files are read; text past
// the first 4 KiB of a line is ignored.
class IniFileReader final : public IPrivateProfileReader {
 public:
  std::string GetString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& defaultValue,
                        std::size_t bufferSize) override;
  int GetInt(const std::string& path, const std::string& section, const std::string& key,
             int defaultValue) override;
  bool CanOpen(const std::string& path) override;
};

// Files held in memory by path (tests); parsed the same way.
class MemoryIniReader final : public IPrivateProfileReader {
 public:
  void SetFile(const std::string& path, std::string text) { files_[path] = std::move(text); }
  void RemoveFile(const std::string& path) { files_.erase(path); }
  std::string GetString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& defaultValue,
                        std::size_t bufferSize) override;
  int GetInt(const std::string& path, const std::string& section, const std::string& key,
             int defaultValue) override;
  bool CanOpen(const std::string& path) override;

 private:
  const std::string* FileText(const std::string& path) const;  // nullptr when absent
  std::map<std::string, std::string> files_;
};

}  // namespace kelm
