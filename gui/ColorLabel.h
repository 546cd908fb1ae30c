#pragma once
// The widget behind a CColorLabel: a static text in its own colour, weight
// and size, drawn over a background of its own colour.

#include "common/toolkit/Toolkit.h"
#include "gui/StaticText.h"

namespace kelm {

QColor ToQColor(Colour colour);
Colour FromQColor(const QColor& colour);

class ColorLabel : public StaticText {
  Q_OBJECT
 public:
  explicit ColorLabel(QWidget* parent);

  // fontHeight is negative in a font description: the character height in
  // pixels, which is what a pixel size means here too.
  void SetAppearance(const LabelAppearance& look);

 protected:
  // An enlarged prompt too wide for its rectangle draws smaller, but never
  // smaller than the texts beside it.
  int SmallestPixelSize() const override;
};

}  // namespace kelm
