#pragma once
// Names of the expansion panels by panel type 0..4: as the menus and the
// summary show them, and as the acquisition library is told them.

#include <string>

namespace kelm {

inline constexpr int kPanelTypeCount = 5;

// "None", "VIR7300-8", ...; "" for any other type.
std::string PanelName(int type);
// "NONE", "PCI_TB7300_8", ...; "" for any other type.
std::string TerminalBoardName(int type);

}  // namespace kelm
