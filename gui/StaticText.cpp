/*
 * Paints a label by laying its text out afresh on every paint, one pixel size smaller at a time
 * until it fits the contents rectangle or reaches the floor, then drawing that layout clipped.
 */
#include "gui/StaticText.h"

#include <QFontInfo>
#include <QPainter>
#include <QStyle>

namespace kelm {

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}

StaticTextLayout StaticText::Layout(const QFont& font) const {
  // The mnemonic's mark is not drawn; the style says whether its letter is
  // underlined all the time.
  const MnemonicText marked = WithoutMnemonicMarks(text());
  const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this) != 0;
  return {marked.shown, font, QStyle::visualAlignment(layoutDirection(), alignment()), wordWrap(),
          static_cast<qreal>(contentsRect().width()), underline ? marked.underlined : -1};
}

QFont StaticText::FittingFont() const {
  const QSizeF room = contentsRect().size();
  auto fits = [&](const QFont& candidate) {
    const QSizeF needed = Layout(candidate).Size();
    return needed.width() <= room.width() && needed.height() <= room.height();
  };
  QFont fitting = font();
  const int smallest = SmallestPixelSize();
  // The floor size is taken without a fit test, so a text may still overflow there; the clip in
  // paintEvent then cuts it off.
  for (int size = QFontInfo(fitting).pixelSize(); size > smallest && !fits(fitting);) fitting.setPixelSize(--size);
  return fitting;
}

// Rounds four fifths up: 16 pixels give 68 / 5 = 13, not 12.
int StaticText::SmallestPixelSize() const { return (4 * QFontInfo(font()).pixelSize() + 4) / 5; }

void StaticText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect room = contentsRect();
  painter.setClipRect(room);
  painter.setPen(palette().color(foregroundRole()));
  Layout(FittingFont()).Draw(painter, room.topLeft());
}

}  // namespace kelm
