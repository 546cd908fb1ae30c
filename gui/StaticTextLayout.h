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

class StaticTextLayout {
 public:
  StaticTextLayout(const QString& text, const QFont& font, Qt::Alignment alignment, bool wordWrap, qreal width);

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
