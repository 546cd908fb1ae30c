#pragma once
// Remembered window positions: the profile section "WindowPostion-%x" named
// by the dialog's template number in lower-case hexadecimal ("-66" for
// template 102) holds "X" and "Y", the left and top of the window's normal
// rectangle; until first written a window opens at its default place.

#include <string>

#include "common/toolkit/Toolkit.h"
#include "platform/Profile.h"

namespace kelm {

std::string WindowPositionSection(int templateId);
// Moves the window, as it is set up, to where it was last.
void MoveToRememberedPosition(IToolkit& toolkit, IProfile& profile, WindowId window,
                              int templateId, int defaultX = 20, int defaultY = 20);
// Writes down where the window is, as it goes.
void RememberPosition(IToolkit& toolkit, IProfile& profile, WindowId window, int templateId);

}  // namespace kelm
