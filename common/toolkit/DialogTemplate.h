#pragma once
// Dialog templates as data, the way a resource script describes them: every
// toolkit builds its windows from these tables, so the real windows and the
// recording fake agree on which control ids exist.

#include <cstdint>
#include <span>

namespace kelm {

enum class ControlKind {
  PushButton,
  DefaultPushButton,
  RadioButton,  // auto radio button
  CheckBox,
  GroupBox,
  Static,       // plain static text
  ColorLabel,   // static text drawn by a CColorLabel
  ImageButton,  // flat button showing a bitmap instead of text
  Bitmap,       // static picture (logo)
  EtchedLine,   // separator line
  Frame,        // invisible placeholder rectangle
  Slider,       // horizontal trackbar
  ScrollBar,    // vertical scroll bar
  Edit,         // single-line edit field
  ProgressBar,  // horizontal bar the program fills (SetRange/SetPosition)
  Table,        // read-only grid; its text is one line a row, cells split by
                // tabs, the first line the column headings
};

// Style bits of one control.
enum ControlStyle : std::uint32_t {
  kVisible = 1u << 0,
  kDisabled = 1u << 1,
  kRightAlign = 1u << 2,
  kCentre = 1u << 3,
  kReadOnly = 1u << 4,
  kBorder = 1u << 5,
  kTabStop = 1u << 6,
  kGroupStart = 1u << 7,
  kSunken = 1u << 8,
};

// Controls without an id of their own (logos, separators, plain labels).
inline constexpr int kNoControlId = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* caption;  // for Bitmap and ImageButton: the bitmap resource number as text
  int x, y, width, height;  // dialog units
  std::uint32_t style;
  // The static whose text names this control for a screen reader: the
  // caption beside a value or a field, the instruction beside a slider.
  int label = kNoControlId;
  // What a screen reader calls a control that no caption of its window names
  // (a caption without an id cannot be its label); none: its text or label.
  const char* accessibleName = nullptr;
};

enum DialogStyle : std::uint32_t {
  kSystemMenu = 1u << 0,
  kMinimizeBox = 1u << 1,
  kChild = 1u << 2,      // child page without caption
  kToolWindow = 1u << 3,
};

struct DialogTemplate {
  int templateId;
  const char* caption;
  int width, height;  // dialog units
  const char* fontName;
  int fontPoints;
  std::uint32_t style;
  std::span<const ControlTemplate> controls;
  // The ids in the order Tab visits them, where the template's order would
  // start at the buttons along the bottom; a radio group by its first id.
  // Empty: the template's order.
  std::span<const int> tabOrder = {};

  const ControlTemplate* Find(int id) const {
    if (id == kNoControlId) return nullptr;
    for (const ControlTemplate& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
};

}  // namespace kelm
