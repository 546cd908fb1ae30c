#include "gui/ColorLabel.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>

namespace kelm {

QColor ToQColor(Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

Colour FromQColor(const QColor& colour) {
  return Rgb(static_cast<unsigned>(colour.red()), static_cast<unsigned>(colour.green()),
             static_cast<unsigned>(colour.blue()));
}

ColorLabel::ColorLabel(QWidget* parent) : QLabel(parent) {}

void ColorLabel::SetAppearance(const LabelAppearance& look) {
  // The label's font is the stock font of the application, as the one its
  // height was taken from, not the dialog's template font.
  QFont font = QApplication::font();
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

}  // namespace kelm
