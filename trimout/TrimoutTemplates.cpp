/*
 * Describes the wizard, its pages and the About box as constant tables of controls, each wrapped
 * by an accessor in a template with id, title, size and font. An accessor builds its template on
 * the first call and returns a reference to that same object from then on. The wizard and the
 * About box have a title and a system menu; the pages are child templates without a title, sized
 * to fit the wizard's page area.
 */
#include "trimout/TrimoutTemplates.h"

#include <array>

namespace kelm::trimout {
namespace {

// A row whose flags leave this out starts hidden, as the Debug button, its label and the page area
// do with 0.
constexpr std::uint32_t V = kVisible;
// Goes on the first button of a radio group; the buttons after it carry plain V and so belong to
// the group already open.
constexpr std::uint32_t kRadioStart = kVisible | kGroupStart | kTabStop;

// The left half carries the picture and the offsets, the right half the
// heading, the page area and the prompt; the buttons run along the bottom.
constexpr std::array kTrimoutControls = {
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "130", 8, 8, 140, 40, V | kSunken},
    ControlTemplate{IDC_OFFSET_BITS, ControlKind::ColorLabel, "", 8, 70, 140, 14, V},
    ControlTemplate{IDC_OFFSET_MV, ControlKind::ColorLabel, "", 8, 90, 140, 14, V},
    ControlTemplate{IDC_DEBUG_TEXT, ControlKind::Static, "", 8, 125, 140, 10, V},
    ControlTemplate{IDC_DEBUG_LABEL, ControlKind::Static, "Debug Mode On", 8, 145, 80, 8, 0},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 4, 3, 321, 1, V},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 156, 6, 1, 164, V},
    ControlTemplate{IDC_HEADING, ControlKind::ColorLabel, "", 162, 8, 160, 24, V},
    ControlTemplate{IDC_PAGE_AREA, ControlKind::Frame, "", 162, 34, 160, 102, 0},
    ControlTemplate{IDC_PROMPT, ControlKind::ColorLabel, "", 162, 138, 160, 30, V},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 4, 173, 321, 1, V},
    ControlTemplate{IDC_DEBUG, ControlKind::PushButton, "&Debug", 8, 186, 50, 14, 0},
    ControlTemplate{IDC_PREVIOUS, ControlKind::PushButton, "<& Previous", 162, 186, 50, 14,
                    V | kDisabled | kTabStop},
    ControlTemplate{IDC_NEXT, ControlKind::PushButton, "&Next >", 217, 186, 50, 14,
                    V | kDisabled | kTabStop},
    ControlTemplate{IDOK, ControlKind::PushButton, "E&xit", 272, 186, 50, 14, V | kTabStop},
};

// The text of a Bitmap row is a resource number written as a string: "128" here has to agree with
// IDR_MAINFRAME, as "130" in the wizard has to with IDB_PICTURE.
constexpr std::array kAboutControls = {
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "128", 11, 17, 20, 20, V},
    ControlTemplate{kNoControlId, ControlKind::Static, "Trimout Version 1.0", 40, 10, 119, 8, V},
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", 178, 7, 50, 14, V | kTabStop},
};

// The order of the rows decides the grouping: DAC 1 moved below Bipolar would join the range
// choice instead of excluding DAC 0.
constexpr std::array kSettingsControls = {
    ControlTemplate{kNoControlId, ControlKind::GroupBox, "DAC", 8, 20, 60, 42, V},
    ControlTemplate{IDC_DAC0, ControlKind::RadioButton, "DAC 0", 16, 33, 45, 10, kRadioStart},
    ControlTemplate{IDC_DAC1, ControlKind::RadioButton, "DAC 1", 16, 46, 45, 10, V},
    ControlTemplate{kNoControlId, ControlKind::GroupBox, "Range", 76, 20, 60, 42, V},
    ControlTemplate{IDC_BIPOLAR, ControlKind::RadioButton, "Bipolar", 84, 33, 45, 10, kRadioStart},
    ControlTemplate{IDC_UNIPOLAR, ControlKind::RadioButton, "Unipolar", 84, 46, 45, 10, V},
};

// The scroll bar has to stay inside its group box: it spans 117 to 131 across and 10 to 88 down,
// the box 110 to 138 and 2 to 94.
constexpr std::array kAdjustControls = {
    ControlTemplate{IDC_INSTRUCTION, ControlKind::ColorLabel, "", 4, 8, 100, 80, V},
    ControlTemplate{IDC_SLIDER_GROUP, ControlKind::GroupBox, "", 110, 2, 28, 92, V},
    ControlTemplate{IDC_SLIDER, ControlKind::ScrollBar, "", 117, 10, 14, 78, V | kTabStop,
                    IDC_INSTRUCTION},
};

// The button sits in the middle of the 142 by 40 page, with 46 units on either side and 13 above
// and below.
constexpr std::array kSaveControls = {
    ControlTemplate{IDC_SAVE, ControlKind::PushButton, "&Save", 46, 13, 50, 14, V | kTabStop},
};

}  // namespace

const DialogTemplate& TrimoutDialogTemplate() {
  static const DialogTemplate t{IDD_TRIMOUT_DIALOG, "Trimout", 329, 212, "MS Sans Serif", 8,
                                kSystemMenu | kMinimizeBox, kTrimoutControls};
  return t;
}

const DialogTemplate& TrimoutAboutTemplate() {
  static const DialogTemplate t{IDD_ABOUTBOX, "About Trimout", 235, 55, "MS Sans Serif", 8,
                                kSystemMenu, kAboutControls};
  return t;
}

// A page may be at most 160 by 102, the size of the page area; centred there, this one leaves 9
// units on either side and 11 above and below.
const DialogTemplate& DacSettingsTemplate() {
  static const DialogTemplate t{IDD_DAC_SETTINGS, nullptr, 142, 80, "MS Sans Serif", 8, kChild,
                                kSettingsControls};
  return t;
}

// The tallest page: its 97 units leave 5 of the area's 102, so there is little room to add a row
// below.
const DialogTemplate& DacAdjustTemplate() {
  static const DialogTemplate t{IDD_DAC_ADJUST, nullptr, 142, 97, "MS Sans Serif", 8, kChild,
                                kAdjustControls};
  return t;
}

const DialogTemplate& DacSaveTemplate() {
  static const DialogTemplate t{IDD_DAC_SAVE, nullptr, 142, 40, "MS Sans Serif", 8, kChild,
                                kSaveControls};
  return t;
}

}  // namespace kelm::trimout
