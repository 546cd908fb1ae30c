#pragma once
// printf-style formatting into a std::string: the texts the programs show
// are specified as printf formats, and this keeps their exact rendering.

#include <cstdio>
#include <string>

namespace kelm {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace kelm
