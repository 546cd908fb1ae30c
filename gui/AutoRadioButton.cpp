#include "gui/AutoRadioButton.h"

namespace kelm {

AutoRadioButton::AutoRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
  // Groups follow the template, not the parent widget.
  setAutoExclusive(false);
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
