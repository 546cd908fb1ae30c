/*
 * Turns a marked text into positioned lines. WithoutMnemonicMarks yields the text to show and the
 * index to underline, which the constructor takes; it does the whole layout once. Size, Position
 * and Draw then read the finished result.
 */
#include "gui/StaticTextLayout.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kelm {
namespace {

// A text layout breaks lines at line separators, not at newlines.
QString WithLineSeparators(QString text) {
  // Both replacements swap one character for one, so an index into the caller's text, such as the
  // mnemonic's, still holds in the layout.
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

}  // namespace

MnemonicText WithoutMnemonicMarks(const QString& text) {
  MnemonicText result;
  result.shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An '&' at the very end marks nothing and is shown. "A&&B &File" becomes "A&B File" with
    // index 4 underlined.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;
      // The first marked letter is the mnemonic, as the window system takes it.
      if (text[i] != QLatin1Char('&') && result.underlined < 0) result.underlined = static_cast<int>(result.shown.size());
    }
    result.shown += text[i];
  }
  return result;
}

qreal StaticTextLayout::TabStopDistance(const QFont& font) { return 10 * QFontMetricsF(font).averageCharWidth(); }

StaticTextLayout::StaticTextLayout(const QString& text, const QFont& font, Qt::Alignment alignment, bool wordWrap,
                                   qreal width, int underlined)
    : layout_(std::make_unique<QTextLayout>(WithLineSeparators(text), font)) {
  if (underlined >= 0 && underlined < text.size()) {
    QTextLayout::FormatRange mnemonic;
    mnemonic.start = underlined;
    mnemonic.length = 1;
    mnemonic.format.setFontUnderline(true);
    layout_->setFormats({mnemonic});
  }
  QTextOption option(alignment);
  option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
  option.setTabStopDistance(TabStopDistance(font));
  layout_->setTextOption(option);
  const qreal leading = QFontMetricsF(font).leading();
  qreal bottom = -leading;
  qreal widest = 0;
  layout_->beginLayout();
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    line.setLineWidth(width);
    // Each line starts on a whole pixel, so no line is drawn blurred.
    bottom = std::ceil(bottom + leading);
    line.setPosition({0, bottom});
    bottom += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout_->endLayout();
  // Had no line been made, bottom would still be minus the leading.
  size_ = {widest, std::max<qreal>(bottom, 0)};
}

QPointF StaticTextLayout::Position(int index) const {
  const QTextLine line = layout_->lineForTextPosition(index);
  return {line.cursorToX(index), line.y()};
}

void StaticTextLayout::Draw(QPainter& painter, const QPointF& topLeft) const { layout_->draw(&painter, topLeft); }

}  // namespace kelm
