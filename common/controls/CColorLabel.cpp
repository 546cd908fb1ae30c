/*
 * Keeps a label's colour, weight and height in the object and hands them to the toolkit as one
 * appearance. Each setter changes its field, redraws and returns the label, so calls can be
 * chained; with no window attached the redraw does nothing.
 */
#include "common/controls/CColorLabel.h"

namespace kelm {

CColorLabel::CColorLabel(IToolkit& toolkit)
    : toolkit_(toolkit),
      textColor(toolkit.GetSystemColour(SystemColour::WindowText)),
      background(toolkit.GetSystemColour(SystemColour::ButtonFace)),
      logFont{toolkit.GetDefaultFontHeight(), kNormalWeight} {}

void CColorLabel::Attach(WindowId window, int controlId) {
  window_ = window;
  controlId_ = controlId;
  Redraw();
}

void CColorLabel::Detach() {
  window_ = kNoWindow;
  controlId_ = kNoControlId;
}

CColorLabel& CColorLabel::SetColor(Colour colour) {
  textColor = colour;
  Redraw();
  return *this;
}

CColorLabel& CColorLabel::SetBold(bool bold) {
  logFont.weight = bold ? kBoldWeight : kNormalWeight;
  Redraw();
  return *this;
}

CColorLabel& CColorLabel::EnlargeFont(int n) {
  // From a height of -11, EnlargeFont(4) gives -15; repeated calls add up.
  logFont.height -= n;
  Redraw();
  return *this;
}

LabelAppearance CColorLabel::Look() const {
  return {.textColour = textColor, .background = background, .fontHeight = logFont.height,
          .fontWeight = logFont.weight};
}

// Before the control exists there is nothing to draw; Attach draws then.
void CColorLabel::Redraw() {
  if (IsAttached()) toolkit_.SetLabelAppearance(window_, controlId_, Look());
}

}  // namespace kelm
