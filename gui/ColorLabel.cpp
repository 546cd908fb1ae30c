#include "gui/ColorLabel.h"

#include <QFontInfo>
#include <algorithm>
#include <cstdlib>

#include "gui/DialogUnits.h"

namespace kelm {

QColor ToQColor(Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

Colour FromQColor(const QColor& colour) {
  return Rgb(static_cast<unsigned>(colour.red()), static_cast<unsigned>(colour.green()),
             static_cast<unsigned>(colour.blue()));
}

ColorLabel::ColorLabel(QWidget* parent) : StaticText(parent) {}

void ColorLabel::SetAppearance(const LabelAppearance& look) {
  // The stock font, which its height was taken from: the face and size of
  // the dialog's other texts until the program enlarges it.
  QFont font = DialogUnits::StockFont();
  font.setPixelSize(std::max(1, std::abs(look.fontHeight)));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(look.fontWeight, 100, 900)));
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ToQColor(look.textColour));
  palette.setColor(QPalette::Window, ToQColor(look.background));
  setPalette(palette);
  setAutoFillBackground(true);
  repaint();
}

int ColorLabel::SmallestPixelSize() const { return QFontInfo(DialogUnits::StockFont()).pixelSize(); }

}  // namespace kelm
