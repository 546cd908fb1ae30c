#pragma once
// How both profiles read an integer setting: the whole stored text must be a
// decimal number in range, as a registry value is either an integer or not.

#include <charconv>
#include <string_view>

namespace kelm {

inline int ProfileIntOr(std::string_view text, int defaultValue) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool whole = error == std::errc() && end == text.data() + text.size();
  return whole ? value : defaultValue;
}

}  // namespace kelm
