/*
 * Reads settings from a file into the caller's variables and lets through only usable values. The
 * value a variable already holds serves as the default and passes the same checks as one from the
 * file. A refused setting leaves its variable alone and goes to Refuse, so a caller can read a
 * whole group and look at the error once at the end.
 */
#include "platform/CheckedSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kelm {
namespace {

// What the file holds, shown safely and briefly in a message.
std::string Shown(const std::string& text) {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (unsigned char c : text.substr(0, kShown)) shown += c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
  return "'" + shown + (text.size() > kShown ? "...'" : "'");
}

bool SameWord(const std::string& a, const char* b) {
  const std::string_view w(b);
  return a.size() == w.size() && std::equal(a.begin(), a.end(), w.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

void CheckedSettings::Refuse(const char* section, const char* key, const std::string& value,
                             const std::string& allowed) {
  // The first refusal is kept; later ones do not overwrite it.
  if (!error_.empty()) return;
  error_ = path_ + ": [" + section + "] " + key + "=" + Shown(value) + " is not usable: " + allowed;
}

void CheckedSettings::Int(const char* section, const char* key, int& value, int lowest, int highest) {
  const std::string text = file_.GetString(section, key, std::to_string(value), kLongestText + 2);
  std::string_view digits(text);
  // from_chars takes no '+', so "+5" is read as "5". "+-5" keeps its sign and is refused.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  long long read = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
  // Reading into a wider type lets "3000000000" reach the range test instead of wrapping; the
  // bounds are ints, so the cast below fits.
  if (failure != std::errc() || end != digits.data() + digits.size() || read < lowest || read > highest) {
    Refuse(section, key, text,
           "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + " is needed");
    return;
  }
  value = static_cast<int>(read);
}

void CheckedSettings::Text(const char* section, const char* key, std::string& value, TextKind kind,
                           std::size_t longest) {
  // The limit passed is above `longest`, so the test below can tell a text that is too long from
  // one that just fits.
  const std::string text = file_.GetString(section, key, value, longest + 2);
  if (text.size() > longest) {
    Refuse(section, key, text, "at most " + std::to_string(longest) + " characters");
    return;
  }
  if (kind != TextKind::FreeText) {
    const bool printable =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
    if (!printable) {
      Refuse(section, key, text, "a command of printable ASCII characters is needed");
      return;
    }
    if (kind == TextKind::Command && text.empty()) {
      Refuse(section, key, text, "the instrument needs this command; it cannot be empty");
      return;
    }
  }
  value = text;
}

int CheckedSettings::ChosenWord(const char* section, const char* key, const std::vector<const char*>& words,
                                int current) {
  // `current` must be a valid index into `words`, even when the file has the key.
  const std::string text = file_.GetString(section, key, words[current], kLongestText + 2);
  std::string allowed;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (SameWord(text, words[i])) return static_cast<int>(i);
    // Builds the list for the message as it searches: three words read "a, b or c".
    allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
  }
  Refuse(section, key, text, allowed + " is needed");
  return -1;
}

}  // namespace kelm
