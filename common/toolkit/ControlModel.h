#pragma once
// Controls as data, for the toolkits that draw none (the recording fake, the
// runs without a window): what each control of a template holds, laid out
// as an 8-point font 6 pixels wide and 13 high lays out the real windows.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolkit/Toolkit.h"

namespace kelm {

inline constexpr int kModelCharWidth = 6;
inline constexpr int kModelCharHeight = 13;

// Dialog units to pixels at that font.
Rect ModelPixels(int x, int y, int width, int height);

struct ControlState {
  ControlKind kind = ControlKind::Static;
  bool visible = false;
  bool enabled = true;
  std::string text{};
  bool checked = false;
  bool rightAligned = false;
  std::optional<LabelAppearance> appearance;  // none until a label sets it
  int appearanceUpdates = 0;
  int image = 0;
  int minimum = 0, maximum = 100;
  int position = 0;
  Rect rect;  // client coordinates
};

// A control as its template makes it.
ControlState InitialControlState(const ControlTemplate& control);

// What the program gives a range and a position: sliders, scroll bars and
// progress bars.
bool IsRanged(ControlKind kind);
// A new range keeps the position inside it; a position goes no further
// than the range.
void SetControlRange(ControlState& control, int minimum, int maximum);
void SetControlPosition(ControlState& control, int position);

// The rows of a Table control's text and the cells of each, as every toolkit
// shows them: split at each newline, then at each tab; no rows when empty.
std::vector<std::vector<std::string>> TableCells(std::string_view text);

}  // namespace kelm
