/*
 * Lays out four dialogs as constant control tables and hands each out through a function that
 * builds its template once. Three tables are written by hand; the results grid is computed at
 * compile time from its row and column counts. A control's id links it to the code that drives it,
 * so ids and table entries have to change together. Controls with kNoControlId are fixed
 * decoration or captions.
 */
#include "trimin/TriminTemplates.h"

#include <array>

namespace kelm {
namespace {

constexpr std::uint32_t V = kVisible;
// For the first radio button of a set: Differential, Bipolar and gain 1. The buttons after it
// carry V alone, so they belong to the set it starts.
constexpr std::uint32_t kRadioStart = kVisible | kGroupStart | kTabStop;

// Controls of different wizard steps share the same area: Calibrate at (200, 65) lies inside the
// Configuration box, which spans 165 to 258 across and 40 to 85 down, so the two cannot be shown
// together without overlapping. Cancel and Debug have style 0 and start hidden. The gain ids
// number slots, not gains: IDC_GAIN3 is the button for gain 4. The last field of a message names
// the title that labels it.
constexpr std::array kTriminControls = {
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "Exit", 276, 180, 50, 14, V | kTabStop},
    ControlTemplate{IDC_CANCEL_HIDDEN, ControlKind::PushButton, "Cancel", 12, 176, 50, 14, 0},
    ControlTemplate{IDC_PREVIOUS, ControlKind::PushButton, "< Previous", 155, 180, 50, 14, V | kTabStop},
    ControlTemplate{IDC_NEXT, ControlKind::PushButton, "Next >", 212, 180, 50, 14, V | kTabStop},
    ControlTemplate{IDC_DIFFERENTIAL, ControlKind::RadioButton, "Differential", 170, 50, 80, 10, kRadioStart},
    ControlTemplate{IDC_SINGLE_ENDED, ControlKind::RadioButton, "Single Ended", 170, 60, 80, 10, V},
    ControlTemplate{IDC_PSEUDO_DIFFERENTIAL, ControlKind::RadioButton, "Psuedo Differential", 170, 70, 84, 10, V},
    ControlTemplate{IDC_CONFIG_GROUP, ControlKind::GroupBox, "Configuration", 165, 40, 93, 45, V},
    ControlTemplate{IDC_BIPOLAR, ControlKind::RadioButton, "Bipolar", 170, 105, 80, 10, kRadioStart},
    ControlTemplate{IDC_UNIPOLAR, ControlKind::RadioButton, "Unipolar", 170, 115, 80, 10, V},
    ControlTemplate{IDC_RANGE_GROUP, ControlKind::GroupBox, "Range", 165, 95, 93, 35, V},
    ControlTemplate{IDC_GAIN1, ControlKind::RadioButton, "1", 275, 50, 35, 10, kRadioStart},
    ControlTemplate{IDC_GAIN2, ControlKind::RadioButton, "2", 275, 60, 35, 10, V},
    ControlTemplate{IDC_GAIN3, ControlKind::RadioButton, "4", 275, 70, 35, 10, V},
    ControlTemplate{IDC_GAIN4, ControlKind::RadioButton, "8", 275, 80, 35, 10, V},
    ControlTemplate{IDC_GAIN_GROUP, ControlKind::GroupBox, "Gain", 270, 40, 45, 55, V},
    ControlTemplate{IDC_TOP_LABEL, ControlKind::ColorLabel, "Static", 160, 12, 160, 20, V},
    ControlTemplate{IDC_CALIBRATE, ControlKind::PushButton, "Calibrate", 200, 65, 56, 14, V | kTabStop},
    ControlTemplate{IDC_TITLE1, ControlKind::Static, "Title 1", 11, 55, 60, 8, V | kRightAlign},
    ControlTemplate{IDC_TITLE2, ControlKind::Static, "Title 2", 11, 67, 60, 8, V | kRightAlign},
    ControlTemplate{IDC_TITLE3, ControlKind::Static, "Title 3", 11, 79, 60, 8, V | kRightAlign},
    ControlTemplate{IDC_MESSAGE1, ControlKind::ColorLabel, "Message 1", 79, 55, 64, 8, V, IDC_TITLE1},
    ControlTemplate{IDC_MESSAGE2, ControlKind::ColorLabel, "Message 2", 79, 67, 64, 8, V, IDC_TITLE2},
    ControlTemplate{IDC_MESSAGE3, ControlKind::ColorLabel, "Message 3", 79, 79, 64, 8, V, IDC_TITLE3},
    ControlTemplate{IDC_HISTOGRAM, ControlKind::Static, "Histogram", 10, 88, 92, 72, V},
    ControlTemplate{IDC_BOTTOM_LABEL, ControlKind::ColorLabel, "Static", 160, 135, 160, 32, V},
    ControlTemplate{IDC_DEBUG, ControlKind::PushButton, "&Debug", 12, 192, 50, 14, 0},
    ControlTemplate{IDC_GAIN_LABEL, ControlKind::Static, "Gain", 80, 42, 60, 8, V},
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "129", 4, 8, 140, 28, V},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 7, 170, 324, 1, V},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 149, 3, 1, 162, V},
};

// The settings and the step before the buttons that move between pages.
constexpr std::array kTriminTabOrder = {IDC_DIFFERENTIAL, IDC_BIPOLAR, IDC_GAIN1, IDC_CALIBRATE,
                                        IDC_PREVIOUS,     IDC_NEXT,    IDOK};

// Pictures are named by their resource number as text: "128" is IDR_MAINFRAME, as "129" in the
// main dialog is IDB_LOGO.
constexpr std::array kAboutControls = {
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "128", 11, 17, 20, 20, V},
    ControlTemplate{kNoControlId, ControlKind::Static, "Trimin Version 1.1", 40, 10, 119, 8, V},
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", 178, 7, 50, 14, V | kTabStop},
};

// OK, Cancel and Debug have style 0, so the slider and the read-only field are the controls the
// operator sees.
constexpr std::array kInputVoltageControls = {
    // "Min" and "Max" have no ids to tie them to the slider, so the slider and
    // the field carry names of their own.
    ControlTemplate{IDC_SLIDER, ControlKind::Slider, "", 25, 15, 135, 15, V | kTabStop, kNoControlId,
                    "Simulated input code"},
    ControlTemplate{kNoControlId, ControlKind::Static, "Min", 10, 15, 12, 8, V},
    ControlTemplate{kNoControlId, ControlKind::Static, "Max", 165, 15, 14, 8, V},
    ControlTemplate{IDC_VALUE_EDIT, ControlKind::Edit, "", 73, 35, 40, 12,
                    V | kReadOnly | kCentre | kBorder, kNoControlId, "Simulated input code, hexadecimal"},
    ControlTemplate{IDOK, ControlKind::PushButton, "OK", 10, 0, 50, 14, 0},
    ControlTemplate{IDCANCEL, ControlKind::PushButton, "Cancel", 100, 0, 50, 14, 0},
    ControlTemplate{IDC_INPUT_DEBUG, ControlKind::PushButton, "&Debug", 135, 35, 50, 14, 0},
};

// Columns are 25 apart, with a step of 40 between the fourth and fifth, where the bipolar box ends
// and the unipolar one starts. A list shorter than kResultColumns still compiles and leaves the
// missing columns at 0.
constexpr std::array<int, kResultColumns> kCellX = {57, 82, 107, 132, 172, 197, 222, 247};
constexpr std::array<int, kResultRows> kCellY = {30, 56, 81};
// The order is that of kCellY and of the row in CellId, so row 0 is +10.
constexpr std::array<const char*, kResultRows> kRowLabels = {"+10", "0", "-10"};
// Shared by both halves of the grid through column % 4: column 5, the second unipolar slot, takes
// index 1, "10".
constexpr std::array<const char*, 4> kHeaderTexts = {"1", "10", "100", "1000"};

// Built by a lambda run at compile time. The size adds up the entries made below: 3 boxes, 3 row
// labels, 8 headers, 24 cells and Cancel, 39 in all. An entry too many fails to compile, but one
// too few leaves a blank control at the end, so the sum must follow every change.
constexpr auto kResultsControls = [] {
  std::array<ControlTemplate, 3 + kResultRows + kResultColumns + kResultRows * kResultColumns + 1>
      c{};
  std::size_t n = 0;
  c[n++] = {kNoControlId, ControlKind::GroupBox, "Voltage", 7, 7, 40, 105, V};
  c[n++] = {kNoControlId, ControlKind::GroupBox, "Bi Polar", 52, 7, 110, 105, V};
  c[n++] = {kNoControlId, ControlKind::GroupBox, "Uni Polar", 167, 7, 110, 105, V};
  // Labels are 8 high and cells 20, so an offset of 6 centres a label on its row.
  for (int row = 0; row < kResultRows; ++row)
    c[n++] = {kNoControlId, ControlKind::Static, kRowLabels[row], 12, kCellY[row] + 6, 30, 8,
              V | kCentre};
  for (int column = 0; column < kResultColumns; ++column)
    c[n++] = {GainHeaderId(column), ControlKind::Static, kHeaderTexts[column % 4], kCellX[column],
              19, 20, 8, V | kCentre};
  // Row 1, column 2 gets id 1032 + 8 + 2 = 1042 and sits at (107, 56).
  for (int row = 0; row < kResultRows; ++row)
    for (int column = 0; column < kResultColumns; ++column)
      // Every cell starts as IDB_CELL_NOT_RUN.
      c[n++] = {CellId(row, column), ControlKind::ImageButton, "135", kCellX[column], kCellY[row],
                20, 20, V | kTabStop};
  c[n++] = {IDCANCEL, ControlKind::PushButton, "Cancel", 232, 104, 50, 14, 0};
  return c;
}();

}  // namespace

// The template is built on the first call and lives until the program ends, so callers may keep
// the reference. This is the one template here that passes a tab order of its own.
const DialogTemplate& TriminDialogTemplate() {
  static const DialogTemplate t{IDD_TRIMIN_DIALOG, "Zov73ER Calibration", 332, 212,
                                "MS Sans Serif", 8, kSystemMenu | kMinimizeBox, kTriminControls,
                                kTriminTabOrder};
  return t;
}

const DialogTemplate& TriminAboutTemplate() {
  static const DialogTemplate t{IDD_ABOUTBOX, "About Trimin", 235, 55, "MS Sans Serif", 8,
                                kSystemMenu, kAboutControls};
  return t;
}

const DialogTemplate& InputVoltageTemplate() {
  static const DialogTemplate t{IDD_INPUT_VOLTAGE, "Input Voltage", 187, 62, "MS Sans Serif", 8,
                                kToolWindow, kInputVoltageControls};
  return t;
}

const DialogTemplate& ResultsTemplate() {
  static const DialogTemplate t{IDD_RESULTS, "Calibration Results", 289, 122, "MS Sans Serif", 8,
                                kSystemMenu, kResultsControls};
  return t;
}

}  // namespace kelm
