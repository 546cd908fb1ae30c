#include "gui/ColorLabel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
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

ColorLabel::ColorLabel(QWidget* parent) : QLabel(parent) {}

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

int ColorLabel::Flags() const {
  return static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) |
         (wordWrap() ? Qt::TextWordWrap : 0);
}

// The templates were laid out for a narrower face than this desktop may
// substitute: an enlarged prompt that would lose its last line or word is
// drawn a little smaller instead.
QFont ColorLabel::FittingFont() const {
  QFont fitting = font();
  const QRect room = contentsRect();
  const int smallest = QFontInfo(DialogUnits::StockFont()).pixelSize();
  auto fits = [&](const QFont& candidate) {
    const QRect needed = QFontMetrics(candidate).boundingRect(room, Flags(), text());
    return needed.width() <= room.width() && needed.height() <= room.height();
  };
  while (fitting.pixelSize() > smallest && !fits(fitting)) fitting.setPixelSize(fitting.pixelSize() - 1);
  return fitting;
}

void ColorLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(FittingFont());
  style()->drawItemText(&painter, contentsRect(), Flags(), palette(), isEnabled(), text(), foregroundRole());
}

}  // namespace kelm
