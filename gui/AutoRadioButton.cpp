#include "gui/AutoRadioButton.h"

#include <QButtonGroup>
#include <QKeyEvent>

namespace kelm {

AutoRadioButton::AutoRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
  // Auto-exclusive is what makes Qt's accessibility announce a radio button
  // rather than a check box; the button group the window puts it in takes
  // the exclusion over, and is non-exclusive, so the program may uncheck
  // any button as the templates' window system lets it.
  setAutoExclusive(true);
  connect(this, &QAbstractButton::clicked, this, &AutoRadioButton::Operated);
  connect(this, &QAbstractButton::toggled, this, &AutoRadioButton::OnToggled);
}

void AutoRadioButton::SetCheck(bool checked) {
  quiet_ = true;
  setChecked(checked);
  quiet_ = false;
}

// The clicked signal that follows reports the click.
void AutoRadioButton::nextCheckState() { SetCheck(true); }

// The arrows move to the next or the previous button of the group that
// can be chosen, round from the last to the first, and choose it, as a
// dialog's arrow keys do in the templates' window system.
void AutoRadioButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
  if (group() == nullptr || (!forward && key != Qt::Key_Up && key != Qt::Key_Left)) {
    QRadioButton::keyPressEvent(event);
    return;
  }
  const QList<QAbstractButton*> buttons = group()->buttons();
  const qsizetype count = buttons.size();
  const qsizetype here = buttons.indexOf(this);
  for (qsizetype step = 1; step < count; ++step) {
    QAbstractButton* next = buttons[(here + (forward ? step : count - step)) % count];
    if (!next->isEnabled() || next->isHidden()) continue;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    next->click();
    return;
  }
}

void AutoRadioButton::OnToggled(bool checked) {
  if (quiet_) return;
  if (checked) {
    emit Operated();
    return;
  }
  // A Toggle on the checked button would leave its group with none checked
  // while the wizard keeps its choice.
  SetCheck(true);
}

}  // namespace kelm
