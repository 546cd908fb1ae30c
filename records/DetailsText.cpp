/*
 * Checks details given as text, and turns the two room readings into numbers through one
 * range-checked parser.
 */
#include "records/DetailsText.h"

#include <algorithm>
#include <charconv>

namespace kelm::records {
namespace {

std::optional<double> Decimal(std::string_view text, double lowest, double highest) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` refuses trailing text such as "21.5C". The range test is negated so that NaN,
  // which from_chars can read, fails it too.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !(value >= lowest && value <= highest))
    return std::nullopt;
  return value;
}

}  // namespace

bool IsDetailText(std::string_view text) {
  // The limit counts bytes. As unsigned char, UTF-8 bytes from 0x80 up are not negative and so do
  // not pass for control characters.
  return !text.empty() && text.size() <= kLongestDetail &&
         std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string Trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

std::optional<double> CelsiusOf(std::string_view text) { return Decimal(text, -40.0, 85.0); }

std::optional<double> HumidityOf(std::string_view text) { return Decimal(text, 0.0, 100.0); }

}  // namespace kelm::records
