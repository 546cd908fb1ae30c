#pragma once
// Dialog units to pixels, from the dialog font's average character width
// (4 units) and height (8 units), so a template keeps its proportions on
// every font and screen scale.

#include <QFont>
#include <QRect>

#include "common/toolkit/DialogTemplate.h"

namespace kelm {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  // The template's font, or the application font at the template's size
  // when that family is not installed.
  static QFont TemplateFont(const DialogTemplate& tmpl);
  // The window system's stock dialog font, 8-point "MS Sans Serif", as this
  // desktop resolves it: the face and size of the templates' own text.
  static QFont StockFont();

  QRect ToPixels(int x, int y, int width, int height) const;
  int BaseWidth() const { return baseWidth_; }
  int BaseHeight() const { return baseHeight_; }

 private:
  int baseWidth_;
  int baseHeight_;
};

}  // namespace kelm
