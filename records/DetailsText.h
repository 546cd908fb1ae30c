#pragma once
// What a run's details may be, however they come (typed in the window, given
// on a run's command line, kept in the bench settings), as the records and
// the certificate carry them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::records {

inline constexpr std::size_t kLongestDetail = 255;

// A name or an asset id: one line of text of at most 255 characters without
// control characters, not empty.
bool IsDetailText(std::string_view text);
// The text without the spaces, tabs and line ends at either end.
std::string Trimmed(std::string_view text);
// The room's temperature in degrees Celsius and its relative humidity in %,
// the whole text a number in range; none otherwise. Beyond -40 to 85 degrees
// no calibration of a board is made: a typo, not a room.
std::optional<double> CelsiusOf(std::string_view text);
std::optional<double> HumidityOf(std::string_view text);

}  // namespace kelm::records
