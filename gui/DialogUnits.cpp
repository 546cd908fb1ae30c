/*
 * Resolves the fonts of dialogs and turns template coordinates into pixels by scaling them with
 * two base sizes measured once in the constructor.
 */
#include "gui/DialogUnits.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

namespace kelm {
namespace {

// Rounded like the window system's MulDiv, which dialog units were made for.
int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

QFont ResolvedFont(const char* name, int points) {
  const QString family = QString::fromUtf8(name != nullptr ? name : "");
  QFont font(family);
  // Qt quietly substitutes another family when the one asked for is absent; comparing the resolved
  // name detects that.
  if (family.isEmpty() || QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0)
    font = QApplication::font();
  if (points > 0) font.setPointSize(points);
  return font;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded half up.
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Adding one before halving rounds half up: an advance of 390 gives 390 / 26 = 15, then 16 / 2 =
  // 8 for an average of 7.5.
  baseWidth_ = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
  baseHeight_ = metrics.height();
}

QFont DialogUnits::TemplateFont(const DialogTemplate& tmpl) { return ResolvedFont(tmpl.fontName, tmpl.fontPoints); }

QFont DialogUnits::StockFont() { return ResolvedFont("MS Sans Serif", 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return {Scale(x, baseWidth_, 4), Scale(y, baseHeight_, 8), Scale(width, baseWidth_, 4),
          Scale(height, baseHeight_, 8)};
}

}  // namespace kelm
