/*
 * Checks and decodes list and text arguments before the emulated library acts on them. Text lists
 * first pass through TextOf, which finds the end of the text inside the record, and the parsers
 * then work on that bounded view. Numeric lists have their count checked before an entry is read.
 * A refusal comes back as nullopt or false, leaving the choice of error number to the caller.
 */
#include "emulator/LibraryArguments.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/board/PanelNames.h"

namespace kelm::emu {
namespace {

constexpr int kMaxPanels = 2;

std::optional<std::string_view> TextOf(const QX_List& list) {
  if (list.kind != kelm::QX_LIST_TEXT) return std::nullopt;
  // The search stops at the array's size, so a text without a terminator is refused instead of
  // being read past the record.
  const void* end = std::memchr(list.text, '\0', sizeof list.text);
  if (!end) return std::nullopt;
  return std::string_view(list.text, static_cast<const char*>(end) - list.text);
}

bool IsTerminalBoardName(std::string_view name) {
  for (int type = 0; type < kPanelTypeCount; ++type)
    if (name == TerminalBoardName(type)) return true;
  return false;
}

}  // namespace

std::optional<ChannelSelection> ChannelListOf(const QX_List& list) {
  if (list.kind != kelm::QX_LIST_NUMERIC || list.count < 1 || list.count > 2) return std::nullopt;
  const int channel = list.entries[0];
  if (channel < 0 || channel >= kInputChannels) return std::nullopt;
  // A list of {5} gives channel 5 with gain code 1, and {5, 8} gives gain code 8. The gain code is
  // passed on without a range check here.
  return ChannelSelection{channel, list.count == 2 ? list.entries[1] : 1};
}

bool IsColdJunctionList(const QX_List& list) {
  // One entry: the channel in one or two digits, then "(" a letter "NBS)".
  const auto text = TextOf(list);
  if (!text || list.count != 1) return false;
  const std::string_view t = *text;
  const std::size_t digits = t.find_first_not_of("0123456789");
  // An empty or all-digit text yields npos, which the > 2 test catches before digits is used as an
  // index. "12(KNBS)" has digits = 2 and size 8 = 2 + 6, so the indexing below stays inside the
  // text.
  if (digits == 0 || digits > 2 || t.size() != digits + 6) return false;
  if (t[digits] != '(' || t[digits + 1] < 'A' || t[digits + 1] > 'Z' ||
      t.substr(digits + 2) != "NBS)")
    return false;
  // With one or two digits stoi cannot throw. "15" is accepted and "16" refused.
  return std::stoi(std::string(t.substr(0, digits))) < kInputChannels;
}

bool IsPanelList(const QX_List& list) {
  const auto text = TextOf(list);
  if (!text) return false;
  std::string_view rest = *text;
  // Each pass takes one name. A text ending after its first or second name succeeds; a comma after
  // the second leaves the loop and is refused.
  for (int names = 1; names <= kMaxPanels; ++names) {
    const std::size_t comma = rest.find(',');
    // Without a comma, substr(0, npos) takes the whole remainder as the last name.
    if (!IsTerminalBoardName(rest.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<InputConfig> InputConfigOf(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view t(text);
  if (t == "SINGLE_ENDED") return InputConfig::SingleEnded;
  if (t == "DIFFERENTIAL") return InputConfig::Differential;
  if (t == "PSEUDO_DIFFERENTIAL") return InputConfig::PseudoDifferential;
  return std::nullopt;
}

std::optional<int> DataOffsetOf(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view t(text);
  if (t == "BIPOLAR") return 0;
  if (t == "UNIPOLAR") return 1;
  return std::nullopt;
}

}  // namespace kelm::emu
