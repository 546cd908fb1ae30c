#pragma once
// A static text with its own colour, weight and size: headings in a larger
// bold font, warnings in red, passed results in green. The label keeps its
// look across the window's life, so settings made before its dialog exists
// show when the dialog appears.

#include "common/toolkit/Toolkit.h"

namespace kelm {

class CColorLabel {
 public:
  // The part of a font description the label changes.
  struct LogFont {
    int height;  // negative: character height in logical units
    int weight;  // 400 normal, 700 bold
  };

  // Takes the system colours and the stock font as they are now; later
  // changes of the system colours do not reach an existing label.
  explicit CColorLabel(IToolkit& toolkit);
  CColorLabel(const CColorLabel&) = delete;
  CColorLabel& operator=(const CColorLabel&) = delete;

  // The control exists from here: it takes the label's look at once, as on
  // its first paint.
  void Attach(WindowId window, int controlId);
  // The control's window is gone; the look is kept for the next Attach.
  void Detach();

  CColorLabel& SetColor(Colour colour);
  CColorLabel& SetBold(bool bold);
  // n logical units taller: the stock height is negative, so it goes down by n.
  CColorLabel& EnlargeFont(int n);

  Colour TextColor() const { return textColor; }
  Colour Background() const { return background; }
  const LogFont& Font() const { return logFont; }
  LabelAppearance Look() const;
  bool IsAttached() const { return window_ != kNoWindow; }

 private:
  static constexpr int kNormalWeight = 400;
  static constexpr int kBoldWeight = 700;

  void Redraw();

  IToolkit& toolkit_;
  Colour textColor;
  Colour background;  // the colour of the background brush
  LogFont logFont;
  WindowId window_ = kNoWindow;
  int controlId_ = kNoControlId;
};

}  // namespace kelm
