#pragma once
// Trimin's dialog templates and control ids.

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Messages.h"

namespace kelm {

// Main wizard dialog, template 102.
inline constexpr int IDD_TRIMIN_DIALOG = 102;
inline constexpr int IDC_CANCEL_HIDDEN = 2;
inline constexpr int IDC_PREVIOUS = 1000;
inline constexpr int IDC_NEXT = 1001;
inline constexpr int IDC_DIFFERENTIAL = 1002;
inline constexpr int IDC_SINGLE_ENDED = 1003;
inline constexpr int IDC_PSEUDO_DIFFERENTIAL = 1004;
inline constexpr int IDC_TOP_LABEL = 1008;
inline constexpr int IDC_CALIBRATE = 1009;
inline constexpr int IDC_TITLE1 = 1010;
inline constexpr int IDC_TITLE2 = 1011;
inline constexpr int IDC_HISTOGRAM = 1012;
inline constexpr int IDC_BOTTOM_LABEL = 1013;
inline constexpr int IDC_TITLE3 = 1014;
inline constexpr int IDC_MESSAGE1 = 1015;
inline constexpr int IDC_MESSAGE2 = 1016;
inline constexpr int IDC_MESSAGE3 = 1017;
inline constexpr int IDC_DEBUG = 1018;
inline constexpr int IDC_CONFIG_GROUP = 1022;
inline constexpr int IDC_BIPOLAR = 1023;
inline constexpr int IDC_UNIPOLAR = 1024;
inline constexpr int IDC_RANGE_GROUP = 1025;
inline constexpr int IDC_GAIN1 = 1026;
inline constexpr int IDC_GAIN2 = 1027;
inline constexpr int IDC_GAIN3 = 1028;
inline constexpr int IDC_GAIN4 = 1029;
inline constexpr int IDC_GAIN_GROUP = 1030;
inline constexpr int IDC_GAIN_LABEL = 1067;

inline constexpr int IDR_MAINFRAME = 128;  // program icon
inline constexpr int IDB_LOGO = 129;

// About box, template 100.
inline constexpr int IDD_ABOUTBOX = 100;

// Input voltage dialog, template 193.
inline constexpr int IDD_INPUT_VOLTAGE = 193;
inline constexpr int IDC_SLIDER = 1919;
inline constexpr int IDC_VALUE_EDIT = 1920;
inline constexpr int IDC_INPUT_DEBUG = 1921;

// Calibration results window, template 132: a grid of image buttons, one
// row per calibration point and one column per range and gain slot.
inline constexpr int IDD_RESULTS = 132;
inline constexpr int kResultRows = 3;     // +10 V, 0 V, -10 V
inline constexpr int kResultColumns = 8;  // four bipolar gain slots, then four unipolar
inline constexpr int IDC_FIRST_CELL = 1032;
inline constexpr int IDC_LAST_CELL = IDC_FIRST_CELL + kResultColumns * kResultRows - 1;
inline constexpr int IDC_FIRST_GAIN_HEADER = 1058;  // one header a column, 1058..1065
constexpr int CellId(int row, int column) { return IDC_FIRST_CELL + kResultColumns * row + column; }
constexpr int GainHeaderId(int column) { return IDC_FIRST_GAIN_HEADER + column; }

// Cell pictures: grey for a point of another page, yellow for the page on
// screen; empty while not run, a check mark once passed, a cross once failed.
inline constexpr int IDB_CELL_FAILED = 133;
inline constexpr int IDB_CELL_PASSED = 134;
inline constexpr int IDB_CELL_NOT_RUN = 135;
inline constexpr int IDB_CELL_CUR_NOT_RUN = 138;
inline constexpr int IDB_CELL_CUR_PASSED = 140;
inline constexpr int IDB_CELL_CUR_FAILED = 141;

const DialogTemplate& TriminDialogTemplate();
const DialogTemplate& TriminAboutTemplate();
const DialogTemplate& InputVoltageTemplate();
const DialogTemplate& ResultsTemplate();

}  // namespace kelm
