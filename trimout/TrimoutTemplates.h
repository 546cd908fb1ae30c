#pragma once
// Trimout's dialog templates and control ids: the wizard (102), its three
// child pages (131 settings, 132 adjustment, 134 save) and the About box.
// The ids live in their own namespace: Trimin's templates reuse numbers for
// other controls.

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Messages.h"

namespace kelm::trimout {

// Wizard dialog, template 102.
inline constexpr int IDD_TRIMOUT_DIALOG = 102;
inline constexpr int IDC_PREVIOUS = 1000;
inline constexpr int IDC_NEXT = 1001;
inline constexpr int IDC_HEADING = 1007;
inline constexpr int IDC_PROMPT = 1008;
inline constexpr int IDC_DEBUG = 1009;
inline constexpr int IDC_PAGE_AREA = 1013;  // placeholder the pages are centred in
inline constexpr int IDC_OFFSET_BITS = 1024;
inline constexpr int IDC_OFFSET_MV = 1029;
inline constexpr int IDC_DEBUG_TEXT = 1031;
inline constexpr int IDC_DEBUG_LABEL = 1032;

inline constexpr int IDR_MAINFRAME = 128;  // program icon
inline constexpr int IDB_PICTURE = 130;

// About box, template 100.
inline constexpr int IDD_ABOUTBOX = 100;

// Settings page, template 131.
inline constexpr int IDD_DAC_SETTINGS = 131;
inline constexpr int IDC_DAC0 = 1002;
inline constexpr int IDC_DAC1 = 1003;
inline constexpr int IDC_BIPOLAR = 1004;
inline constexpr int IDC_UNIPOLAR = 1005;

// Adjustment page, template 132.
inline constexpr int IDD_DAC_ADJUST = 132;
inline constexpr int IDC_SLIDER = 1026;
inline constexpr int IDC_SLIDER_GROUP = 1028;
inline constexpr int IDC_INSTRUCTION = 1030;

// Save page, template 134.
inline constexpr int IDD_DAC_SAVE = 134;
inline constexpr int IDC_SAVE = 1015;

const DialogTemplate& TrimoutDialogTemplate();
const DialogTemplate& TrimoutAboutTemplate();
const DialogTemplate& DacSettingsTemplate();
const DialogTemplate& DacAdjustTemplate();
const DialogTemplate& DacSaveTemplate();

}  // namespace kelm::trimout
