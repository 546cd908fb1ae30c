/*
 * Saves and restores a window's top left corner in a profile section per dialog template; the size
 * is not kept, and X and Y fall back to their defaults separately.
 */
#include "common/frame/WindowPosition.h"

#include "common/toolkit/Format.h"

namespace kelm {

std::string WindowPositionSection(int templateId) {
  // The spelling is part of the stored key: changing it would lose the positions already saved.
  return Format("WindowPostion-%x", static_cast<unsigned>(templateId));
}

void MoveToRememberedPosition(IToolkit& toolkit, IProfile& profile, WindowId window,
                              int templateId, int defaultX, int defaultY) {
  const std::string section = WindowPositionSection(templateId);
  toolkit.MoveWindow(window, profile.GetProfileInt(section, "X", defaultX),
                     profile.GetProfileInt(section, "Y", defaultY));
}

void RememberPosition(IToolkit& toolkit, IProfile& profile, WindowId window, int templateId) {
  const std::string section = WindowPositionSection(templateId);
  const Rect r = toolkit.GetWindowRect(window);
  profile.WriteProfileInt(section, "X", r.left);
  profile.WriteProfileInt(section, "Y", r.top);
}

}  // namespace kelm
