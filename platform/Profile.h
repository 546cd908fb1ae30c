#pragma once
// The application profile: each program's own settings, in sections of named
// string and integer values, as the original registry profile held them.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelm {

class IProfile {
 public:
  virtual ~IProfile() = default;
  virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) = 0;
  virtual int GetProfileInt(const std::string& section, const std::string& entry,
                            int defaultValue) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& entry,
                                  const std::string& value) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& entry,
                               int value) = 0;
};

// The real profile: an INI file per program, $XDG_CONFIG_HOME/KELM/<program>.ini.
class IniFileProfile final : public IProfile {
 public:
  // `file` overrides the location (tests, or a profile given by the user).
  explicit IniFileProfile(const std::string& program, const std::string& file = {});
  ~IniFileProfile() override;
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
  const std::string& FileName() const { return file_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string file_;
};

// The test profile: values in memory, with a record of every write.
class MemoryProfile final : public IProfile {
 public:
  struct Write {
    std::string section, entry, value;
    bool operator==(const Write&) const = default;
  };
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;

  // Seeds a value without counting it as a write.
  void Set(const std::string& section, const std::string& entry, const std::string& value);
  const std::vector<Write>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::vector<Write> writes_;
};

}  // namespace kelm
