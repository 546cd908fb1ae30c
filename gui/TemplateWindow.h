#pragma once
// One window built from a dialog template: a fixed-size dialog whose client
// area holds the template's controls, with the menu bar above it. What the
// operator does arrives as signals in the window system's terms: a command
// id, a system command, a popup about to open, a scroll code.

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <optional>
#include <vector>

#include "common/toolkit/Toolkit.h"
#include "gui/ControlFactory.h"
#include "gui/DialogUnits.h"

namespace kelm {

class TemplateWindow : public QDialog {
  Q_OBJECT
 public:
  // A parent owns a top-level window; a kChild template becomes a page in
  // the parent's client area.
  TemplateWindow(WindowId id, const DialogTemplate& tmpl, const ImageSource& images,
                 const ImageNames& imageNames, TemplateWindow* parent);

  WindowId Id() const { return id_; }
  const DialogTemplate& Template() const { return tmpl_; }
  bool IsChildPage() const { return (tmpl_.style & kChild) != 0; }
  QWidget* Client() const { return client_; }
  // Null when the template has no control with the id.
  QWidget* Control(int id) const;
  const ControlFactory& Factory() const { return factory_; }

  // Checks or unchecks one button alone, as the program asks; a click also
  // unchecks the other radio buttons of its group.
  void SetCheck(int id, bool checked);

  // A group box's new title, which also describes the controls it
  // surrounds to a screen reader.
  void SetGroupTitle(QGroupBox* group, const QString& title);

  // The window takes the bar; an earlier bar is given up, not deleted.
  void SetMenuBar(QMenuBar* bar, MenuId id);
  MenuId MenuBarId() const { return barId_; }
  QMenuBar* Bar() const { return bar_; }
  // The desktop has no system menu: its items go into a Help menu at the
  // end of the bar and arrive as system commands.
  void AppendSystemSeparator();
  void AppendSystemItem(unsigned id, const QString& text);

  // Gives the keyboard to the first visible, enabled control that is a tab
  // stop, as a dialog does when it opens (in a radio group: its choice): on
  // a page with a scroll bar the arrow and page keys move it at once.
  void FocusFirstTabStop();

  // Ends the dialog: a modal loop returns the result, a modeless one hides.
  void End(int result);
  std::optional<int> EndResult() const { return result_; }

  void DeliverCommand(int id) { emit Command(id); }
  void NotifyMenuPopup(MenuId popup, int position) { emit MenuPopupAboutToShow(popup, position); }
  // The window a menu, action or control belongs to.
  static TemplateWindow* OwnerOf(QObject* object);

 signals:
  void Command(int id);
  void SystemCommand(unsigned id);
  void MenuPopupAboutToShow(MenuId popup, int position);
  void Scrolled(int controlId, bool vertical, int code, int position);

 protected:
  // Escape and the close box are the IDCANCEL command; the handler decides.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ConnectControl(const ControlTemplate& control, QWidget* widget, int group);
  void DescribeGroupMembers();
  void TieLabels();
  void OrderTabStops();
  void ClickRadio(int id);
  void PlaceTabStop(int group);
  QMenu* SystemMenu();
  void PlaceMenuBar();

  WindowId id_;
  const DialogTemplate& tmpl_;
  DialogUnits units_;
  ControlFactory factory_;
  QWidget* client_;
  std::map<int, QWidget*> controls_;
  std::vector<std::vector<int>> radioGroups_;
  std::map<int, int> groupOf_;
  // The controls inside each group box, which carry its title as their
  // description.
  std::map<QGroupBox*, std::vector<QWidget*>> groupMembers_;
  QMenuBar* bar_ = nullptr;
  MenuId barId_ = kNoMenu;
  QMenu* systemMenu_ = nullptr;
  std::optional<int> result_;
};

}  // namespace kelm
