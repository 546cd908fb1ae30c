#pragma once
// The widget behind a CColorLabel: a static text in its own colour, weight
// and size, drawn over a background of its own colour.

#include <QLabel>

#include "common/toolkit/Toolkit.h"

namespace kelm {

QColor ToQColor(Colour colour);
Colour FromQColor(const QColor& colour);

class ColorLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ColorLabel(QWidget* parent);

  // fontHeight is negative in a font description: the character height in
  // pixels, which is what a pixel size means here too.
  void SetAppearance(const LabelAppearance& look);
  // The font the text is drawn in: the label's font, made smaller (never
  // below the stock size) while the text would not fit the rectangle.
  QFont FittingFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Flags() const;
};

}  // namespace kelm
