#pragma once
// Reading the values of our own settings files strictly. A setting that
// decides whether a point passes, how long a run waits or what an
// instrument is sent must be what the technician wrote: a value that is no
// number, out of its range or longer than allowed is refused with a message
// naming the file, the key, the value and what is allowed, never replaced by
// a default or clipped to a limit. A missing key keeps the default.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/PrivateProfile.h"

namespace kelm {

class CheckedSettings {
 public:
  CheckedSettings(const ProfileFile& file, std::string path) : file_(file), path_(std::move(path)) {}

  // The whole value as a decimal integer from `lowest` to `highest`.
  void Int(const char* section, const char* key, int& value, int lowest, int highest);
  // Text of at most `longest` characters. A command is one line for an
  // instrument: printable ASCII, and not empty unless it is optional (an
  // empty one is then not sent).
  enum class TextKind { FreeText, Command, OptionalCommand };
  void Text(const char* section, const char* key, std::string& value, TextKind kind,
            std::size_t longest = kLongestText);
  // One of the words of `choices` (compared without case); `value` takes
  // what is paired with it.
  template <typename T>
  void Choice(const char* section, const char* key, T& value,
              std::initializer_list<std::pair<const char*, T>> choices) {
    std::vector<const char*> words;
    int current = 0;
    for (const auto& [word, choice] : choices) {
      if (choice == value) current = static_cast<int>(words.size());
      words.push_back(word);
    }
    if (const int chosen = ChosenWord(section, key, words, current); chosen >= 0)
      value = std::data(choices)[chosen].second;
  }
  // A check of the caller's own on a value read: refuses it with `allowed`.
  void Refuse(const char* section, const char* key, const std::string& value, const std::string& allowed);

  bool Ok() const { return error_.empty(); }
  // The first refusal, ready to be shown.
  const std::string& Error() const { return error_; }

  static constexpr std::size_t kLongestText = 255;

 private:
  // The index of the file's word among `words` (`current` when the key is
  // missing); -1 once refused.
  int ChosenWord(const char* section, const char* key, const std::vector<const char*>& words, int current);

  const ProfileFile& file_;
  std::string path_;
  std::string error_;
};

}  // namespace kelm
