/*
 * Turns control templates into plain state records and applies the rules for changing them without
 * a window. Template coordinates are scaled to pixels, style bits become flags, and later range or
 * position changes go through one clamp. Table text is split into cells separately, on demand.
 */
#include "common/toolkit/ControlModel.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace kelm {
namespace {

// Integer division drops the fraction: 7 units across give 7 * 6 / 4 = 10 pixels.
int PixelsX(int dialogUnits) { return dialogUnits * kModelCharWidth / 4; }
int PixelsY(int dialogUnits) { return dialogUnits * kModelCharHeight / 8; }

// Bitmaps and image buttons name their bitmap resource in the caption.
int CaptionNumber(const char* caption) {
  // Stays 0 when the caption does not begin with a number, because from_chars then leaves it
  // unchanged.
  int number = 0;
  if (caption == nullptr) return 0;
  const std::string_view text(caption);
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

Rect ModelPixels(int x, int y, int width, int height) {
  // The far edges are scaled from the sums, so adjoining controls meet exactly. With x = 1 and
  // width = 1 the right edge is 3, whereas scaling each part alone would give 2.
  return {PixelsX(x), PixelsY(y), PixelsX(x + width), PixelsY(y + height)};
}

ControlState InitialControlState(const ControlTemplate& c) {
  ControlState state;
  state.kind = c.kind;
  state.visible = (c.style & kVisible) != 0;
  state.enabled = (c.style & kDisabled) == 0;
  state.text = c.caption != nullptr ? c.caption : "";
  state.rightAligned = (c.style & kRightAlign) != 0;
  if (c.kind == ControlKind::Bitmap || c.kind == ControlKind::ImageButton) state.image = CaptionNumber(c.caption);
  state.rect = ModelPixels(c.x, c.y, c.width, c.height);
  return state;
}

bool IsRanged(ControlKind kind) {
  return kind == ControlKind::Slider || kind == ControlKind::ScrollBar || kind == ControlKind::ProgressBar;
}

void SetControlRange(ControlState& control, int minimum, int maximum) {
  control.minimum = minimum;
  control.maximum = maximum;
  SetControlPosition(control, control.position);
}

std::vector<std::vector<std::string>> TableCells(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  if (text.empty()) return rows;
  for (;;) {
    // A missing separator counts as the end of the text. A trailing newline therefore adds a last
    // row with one empty cell.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    std::vector<std::string>& row = rows.emplace_back();
    for (;;) {
      const std::size_t tab = std::min(line.find('\t'), line.size());
      row.emplace_back(line.substr(0, tab));
      if (tab == line.size()) break;
      line.remove_prefix(tab + 1);
    }
    if (end == text.size()) return rows;
    text.remove_prefix(end + 1);
  }
}

void SetControlPosition(ControlState& control, int position) {
  // std::clamp needs its bounds in order, so a maximum below the minimum is raised to it: a range
  // of 10 to 5 pins the position at 10.
  control.position = std::clamp(position, control.minimum, std::max(control.minimum, control.maximum));
}

}  // namespace kelm
