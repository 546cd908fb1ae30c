/*
 * Keeps profile entries in a map keyed by section and entry, and logs writes in order in writes_.
 * Numbers are stored as text, so the string and integer calls work on the same values.
 */
#include "platform/Profile.h"
#include "platform/ProfileValue.h"

namespace kelm {

std::string MemoryProfile::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) {
  const auto it = values_.find({section, entry});
  return it == values_.end() ? defaultValue : it->second;
}

int MemoryProfile::GetProfileInt(const std::string& section, const std::string& entry,
                                 int defaultValue) {
  const auto it = values_.find({section, entry});
  return it == values_.end() ? defaultValue : ProfileIntOr(it->second, defaultValue);
}

bool MemoryProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                       const std::string& value) {
  // Both steps matter: the map serves later reads, while the log keeps earlier values of an entry
  // that is written again.
  Set(section, entry, value);
  writes_.push_back({section, entry, value});
  return true;
}

bool MemoryProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                    int value) {
  // Writing 5 stores "5" and adds one log record, through the string path.
  return WriteProfileString(section, entry, std::to_string(value));
}

// Replaces an existing value and leaves writes_ alone, so values can be preset without counting as
// writes.
void MemoryProfile::Set(const std::string& section, const std::string& entry,
                        const std::string& value) {
  values_[{section, entry}] = value;
}

}  // namespace kelm
