#pragma once
// A static text laid out as the templates' window system draws it: lines
// broken at each newline and, when it wraps, between words within the
// width; lines stacked with the font's leading between them; tabs expanded
// to stops ten average character widths of the font apart.

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <memory>

namespace kelm {

// A static text's mnemonic as the window system marks it: an '&' before the
// letter Alt selects the labelled field with, "&&" for an '&' itself.
struct MnemonicText {
  QString shown;        // the text without its markers
  int underlined = -1;  // the mnemonic's index in `shown`; -1 for none
};
MnemonicText WithoutMnemonicMarks(const QString& text);

class StaticTextLayout {
 public:
  // `underlined`: the index of a character drawn underlined (a mnemonic).
  StaticTextLayout(const QString& text, const QFont& font, Qt::Alignment alignment, bool wordWrap, qreal width,
                   int underlined = -1);

  // Wide enough for a column of signed voltages with four decimals, as the
  // programs' tables put before their tabs.
  static qreal TabStopDistance(const QFont& font);

  // The room the lines take, from the top left of the text's rectangle.
  QSizeF Size() const { return size_; }
  // Where the character at the index is drawn, from the same corner.
  QPointF Position(int index) const;
  void Draw(QPainter& painter, const QPointF& topLeft) const;

 private:
  std::unique_ptr<QTextLayout> layout_;
  QSizeF size_;
};

}  // namespace kelm
