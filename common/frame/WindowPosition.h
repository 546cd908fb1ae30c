#pragma once
// Remembered window positions: the profile section "WindowPostion-%x" named
// by the dialog's template number in lower-case hexadecimal ("-66" for
// template 102) holds "X" and "Y", the left and top of the window's normal
// rectangle, both 20 until first written.

#include <string>

#include "common/toolkit/Toolkit.h"
#include "platform/Profile.h"

namespace kelm {

std::string WindowPositionSection(int templateId);
// Moves the window, as it is set up, to where it was last.
void MoveToRememberedPosition(IToolkit& toolkit, IProfile& profile, WindowId window,
                              int templateId);
// Writes down where the window is, as it goes.
void RememberPosition(IToolkit& toolkit, IProfile& profile, WindowId window, int templateId);

}  // namespace kelm
