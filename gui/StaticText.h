#pragma once
// The widget behind a static text control. The templates were laid out for
// a narrower face than this desktop may substitute, so a text that would not
// show whole in its rectangle is drawn a little smaller; tabs line up in
// columns wide enough for the programs' tables; a caption's mnemonic is
// drawn as its underlined letter, not as the '&' that marks it.

#include <QLabel>

#include "gui/StaticTextLayout.h"

namespace kelm {

class StaticText : public QLabel {
  Q_OBJECT
 public:
  explicit StaticText(QWidget* parent);

  // The text laid out in the label's rectangle in the font.
  StaticTextLayout Layout(const QFont& font) const;
  // The font the text is drawn in: the label's font, made smaller (never
  // below SmallestPixelSize()) while the whole text would not fit.
  QFont FittingFont() const;

 protected:
  // Four fifths of the font's size: smaller would be hard to read.
  virtual int SmallestPixelSize() const;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelm
