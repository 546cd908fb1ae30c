/*
 * Turns a panel type number into its menu name or its terminal-board name; both go through one
 * bounds-checked lookup in tables indexed by that number.
 */
#include "common/board/PanelNames.h"

#include <array>

namespace kelm {
namespace {

constexpr std::array<const char*, kPanelTypeCount> kPanelNames = {
    "None", "VIR7300-8", "DID7300-16", "DAR7300-64", "PCI7300-TC"};
// Same order as kPanelNames, so one type picks matching entries in both.
constexpr std::array<const char*, kPanelTypeCount> kTerminalBoardNames = {
    "NONE", "PCI_TB7300_8", "PCI_TB7300_16", "PCI_TB7300_64", "PCI_TB7300_TC"};

std::string Lookup(const std::array<const char*, kPanelTypeCount>& table, int type) {
  if (type < 0 || type >= kPanelTypeCount) return {};
  return table[static_cast<std::size_t>(type)];
}

}  // namespace

std::string PanelName(int type) { return Lookup(kPanelNames, type); }
std::string TerminalBoardName(int type) { return Lookup(kTerminalBoardNames, type); }

}  // namespace kelm
