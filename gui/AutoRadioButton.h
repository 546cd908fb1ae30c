#pragma once
// The templates' auto radio button. The operator checks it with the mouse,
// the keyboard or an accessibility tool's Toggle action, which Qt applies
// without a click; Operated() reports each of these once, and a click on a
// button already checked too, as the window system reports every click.
// Only the program unchecks it, with SetCheck, which reports nothing.
//
// Its window puts it in a button group with the other buttons of its
// template group: the arrow keys move within that group and check the
// button they reach, and screen readers announce it as a radio button.

#include <QRadioButton>

namespace kelm {

class AutoRadioButton final : public QRadioButton {
  Q_OBJECT
 public:
  AutoRadioButton(const QString& text, QWidget* parent);

  // The program's check or uncheck.
  void SetCheck(bool checked);

 signals:
  void Operated();

 protected:
  // The whole rectangle takes the click, as in the templates' window system,
  // not only the indicator and its text.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  // Only a click comes here; it checks, never unchecks.
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnToggled(bool checked);

  bool quiet_ = false;  // the check is the program's or a click's
};

}  // namespace kelm
