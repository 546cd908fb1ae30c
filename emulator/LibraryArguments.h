#pragma once
// Reading the arguments callers pass to the acquisition library. Lists and
// texts come from other programs: nothing is trusted beyond what is checked
// here (texts must end inside their record, counts stay within the entries).

#include <optional>

#include "common/device/AcquisitionLibrary.h"

namespace kelm::emu {

inline constexpr int kInputChannels = 16;

enum class InputConfig { SingleEnded = 1, Differential = 2, PseudoDifferential = 3 };

struct ChannelSelection {
  int channel;
  int gainCode;  // 1 when the list carries no gain
};

// Numeric list: channel, optionally followed by the gain code.
std::optional<ChannelSelection> ChannelListOf(const QX_List& list);
// Text list of one entry "<channel>(<letter>NBS)".
bool IsColdJunctionList(const QX_List& list);
// Text list of one or two terminal-board names joined by ",".
bool IsPanelList(const QX_List& list);

std::optional<InputConfig> InputConfigOf(const char* text);
// 0 for "BIPOLAR", 1 for "UNIPOLAR".
std::optional<int> DataOffsetOf(const char* text);

}  // namespace kelm::emu
