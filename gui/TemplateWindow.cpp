#include "gui/TemplateWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>

#include "gui/AutoRadioButton.h"
#include "gui/QtMenuTree.h"
#include "gui/ScrollNotifier.h"

namespace kelm {
namespace {

// kChild overrides every other style. CustomizeWindowHint switches off Qt's default title-bar
// buttons, so that a window gets just those its template asks for.
Qt::WindowFlags FlagsFor(const DialogTemplate& tmpl) {
  if (tmpl.style & kChild) return Qt::Widget;
  Qt::WindowFlags flags = (tmpl.style & kToolWindow) ? Qt::Tool : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl.style & kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (tmpl.style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

// A page hangs on the client widget, not the window, so it moves down with the client area when a
// menu bar is placed.
QWidget* ParentWidget(const DialogTemplate& tmpl, TemplateWindow* parent) {
  if (parent == nullptr) return nullptr;
  return (tmpl.style & kChild) ? parent->Client() : parent;
}

// Radio buttons are left out because ConnectControl handles them earlier through their group. A
// kind listed here must be created as a QAbstractButton, since ConnectControl casts it without a
// check.
bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
         kind == ControlKind::CheckBox || kind == ControlKind::ImageButton;
}

}  // namespace

TemplateWindow::TemplateWindow(WindowId id, const DialogTemplate& tmpl, const ImageSource& images,
                               const ImageNames& imageNames, TemplateWindow* parent)
    : QDialog(ParentWidget(tmpl, parent), FlagsFor(tmpl)),
      id_(id),
      tmpl_(tmpl),
      units_(DialogUnits::TemplateFont(tmpl)),
      factory_(units_, images, imageNames),
      client_(new QWidget(this)) {
  // A dialog made without a window type becomes a window anyway; a page
  // must be a plain widget inside its parent.
  if (IsChildPage()) setWindowFlags(Qt::Widget);
  setFont(DialogUnits::TemplateFont(tmpl));
  setWindowTitle(QString::fromUtf8(tmpl.caption != nullptr ? tmpl.caption : ""));
  setObjectName(QStringLiteral("template%1").arg(tmpl.templateId));
  client_->setGeometry(units_.ToPixels(0, 0, tmpl.width, tmpl.height));
  setFixedSize(client_->size());
  BuildControls();
}

// Auto radio buttons form a group from one that starts a group to the next
// control that starts one, over neighbouring radio buttons.
void TemplateWindow::BuildControls() {
  bool inRadioRun = false;
  QButtonGroup* buttons = nullptr;
  for (const ControlTemplate& control : tmpl_.controls) {
    QWidget* widget = factory_.Create(control, client_);
    int group = -1;
    if (control.kind == ControlKind::RadioButton) {
      if (!inRadioRun || (control.style & kGroupStart)) {
        radioGroups_.emplace_back();
        buttons = new QButtonGroup(this);
        buttons->setExclusive(false);
      }
      group = static_cast<int>(radioGroups_.size()) - 1;
      buttons->addButton(static_cast<QAbstractButton*>(widget));
      if (control.id != kNoControlId) radioGroups_.back().push_back(control.id);
    }
    inRadioRun = control.kind == ControlKind::RadioButton;
    // A group box is a frame drawn behind the controls it surrounds.
    if (qobject_cast<QGroupBox*>(widget) != nullptr) widget->lower();
    if (control.id == kNoControlId) continue;
    controls_.emplace(control.id, widget);
    if (group >= 0) groupOf_[control.id] = group;
    ConnectControl(control, widget, group);
  }
  for (std::size_t group = 0; group < radioGroups_.size(); ++group) PlaceTabStop(static_cast<int>(group));
  DescribeGroupMembers();
  TieLabels();
  OrderTabStops();
}

// The templates' window system ties a group box to nothing; a screen reader
// there names a control by the box around it, so the controls inside a box
// carry its title as their description.
void TemplateWindow::DescribeGroupMembers() {
  for (auto* group : client_->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
    std::vector<QWidget*>& members = groupMembers_[group];
    for (auto* widget : client_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (widget != group && qobject_cast<QGroupBox*>(widget) == nullptr &&
          group->geometry().contains(widget->geometry()))
        members.push_back(widget);
    SetGroupTitle(group, group->title());
  }
}

void TemplateWindow::SetGroupTitle(QGroupBox* group, const QString& title) {
  group->setTitle(title);
  for (QWidget* member : groupMembers_[group]) member->setAccessibleDescription(group->title());
}

// A caption is the label of the value or field it names, for a screen
// reader's relations and for the name of a control without text of its own.
void TemplateWindow::TieLabels() {
  for (const ControlTemplate& control : tmpl_.controls) {
    if (control.label == kNoControlId) continue;
    auto* caption = qobject_cast<QLabel*>(Control(control.label));
    if (caption != nullptr) caption->setBuddy(Control(control.id));
  }
}

// Tab visits the listed controls first, in the order given, each radio
// group with all its buttons (its one tab stop among them).
void TemplateWindow::OrderTabStops() {
  QWidget* previous = nullptr;
  for (int id : tmpl_.tabOrder) {
    std::vector<int> members{id};
    if (const auto group = groupOf_.find(id); group != groupOf_.end())
      members = radioGroups_.at(static_cast<std::size_t>(group->second));
    for (int member : members) {
      QWidget* widget = Control(member);
      if (widget == nullptr) continue;
      if (previous != nullptr) setTabOrder(previous, widget);
      previous = widget;
    }
  }
}

// A radio group is one tab stop, on its checked button (on its first while
// none is checked), so Tab enters a group at the choice it holds.
void TemplateWindow::PlaceTabStop(int group) {
  const std::vector<int>& members = radioGroups_.at(static_cast<std::size_t>(group));
  if (members.empty()) return;
  int stop = members.front();
  for (int member : members)
    if (static_cast<QAbstractButton*>(Control(member))->isChecked()) stop = member;
  for (int member : members) Control(member)->setFocusPolicy(member == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TemplateWindow::ConnectControl(const ControlTemplate& control, QWidget* widget, int group) {
  const int id = control.id;
  if (group >= 0) {
    // The group is settled before the command goes out, so a handler that reads the buttons sees
    // the new choice.
    connect(static_cast<AutoRadioButton*>(widget), &AutoRadioButton::Operated, this, [this, id] {
      ClickRadio(id);
      emit Command(id);
    });
  } else if (IsButton(control.kind)) {
    connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this,
            [this, id] { emit Command(id); });
  } else if (control.kind == ControlKind::Slider || control.kind == ControlKind::ScrollBar) {
    // The direction comes from the kind alone: a scroll bar is reported as vertical, a slider as
    // horizontal.
    const bool vertical = control.kind == ControlKind::ScrollBar;
    new ScrollNotifier(static_cast<QAbstractSlider*>(widget), [this, id, vertical](int code, int position) {
      emit Scrolled(id, vertical, code, position);
    });
  }
}

QWidget* TemplateWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it != controls_.end() ? it->second : nullptr;
}

void TemplateWindow::SetCheck(int id, bool checked) {
  QWidget* control = Control(id);
  if (auto* radio = qobject_cast<AutoRadioButton*>(control)) {
    radio->SetCheck(checked);
    PlaceTabStop(groupOf_.at(id));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setChecked(checked);
  }
}

// Every member is set, the clicked one included: in {10, 11, 12} a click on 11 leaves 10 and 12
// off. The id must belong to a group, or at() throws.
void TemplateWindow::ClickRadio(int id) {
  for (int member : radioGroups_.at(static_cast<std::size_t>(groupOf_.at(id)))) SetCheck(member, member == id);
}

void TemplateWindow::SetMenuBar(QMenuBar* bar, MenuId id) {
  if (bar == bar_) return;
  // The Help menu is a child of the window, not of the bar, so its action survives when the old
  // bar is deleted.
  QAction* help = systemMenu_ != nullptr ? systemMenu_->menuAction() : nullptr;
  if (bar_ != nullptr) {
    if (help != nullptr) bar_->removeAction(help);
    // A bar the window made for its Help menu alone goes; a program's bar
    // is handed back to the menus nobody owns.
    if (barId_ == kNoMenu)
      delete bar_;
    else
      bar_->setParent(nullptr);
  }
  bar_ = bar;
  barId_ = id;
  bar_->setParent(this);
  if (help != nullptr) bar_->addAction(help);
  PlaceMenuBar();
}

// Sizes derive from the client area, so repeated calls do not make the window grow. With a 300x200
// client and a bar 22 high, the client moves to y = 22 and the window becomes 300x222.
void TemplateWindow::PlaceMenuBar() {
  const int height = bar_->sizeHint().height();
  bar_->setGeometry(0, 0, client_->width(), height);
  // Needed because setParent hides a widget.
  bar_->show();
  client_->move(0, height);
  setFixedSize(client_->width(), client_->height() + height);
}

QMenu* TemplateWindow::SystemMenu() {
  if (systemMenu_ != nullptr) return systemMenu_;
  systemMenu_ = new QMenu(tr("&Help"), this);
  QtMenuTree::MarkSystemEntry(systemMenu_->menuAction());
  // barId_ stays kNoMenu for a bar made here, which is how SetMenuBar knows that it may delete it.
  if (bar_ == nullptr) {
    bar_ = new QMenuBar(this);
    bar_->setNativeMenuBar(false);
  }
  bar_->addAction(systemMenu_->menuAction());
  PlaceMenuBar();
  return systemMenu_;
}

void TemplateWindow::AppendSystemSeparator() { SystemMenu()->addSeparator(); }

void TemplateWindow::AppendSystemItem(unsigned id, const QString& text) {
  QAction* item = SystemMenu()->addAction(text);
  connect(item, &QAction::triggered, this, [this, id] { emit SystemCommand(id); });
}

void TemplateWindow::End(int result) {
  // Stored before done() so that whoever wakes when the dialog finishes already finds the result.
  result_ = result;
  done(result);
}

void TemplateWindow::FocusFirstTabStop() {
  for (const ControlTemplate& control : tmpl_.controls) {
    QWidget* widget = Control(control.id);
    if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) && !widget->isHidden() && widget->isEnabled()) {
      widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// The search starts at the object itself, so a window is its own owner and a control on a page
// yields the page.
TemplateWindow* TemplateWindow::OwnerOf(QObject* object) {
  for (; object != nullptr; object = object->parent())
    if (auto* window = qobject_cast<TemplateWindow*>(object)) return window;
  return nullptr;
}

void TemplateWindow::reject() {
  // Escape inside a page belongs to the window the page sits in.
  if (IsChildPage()) {
    // Starts from parent(), because OwnerOf(this) would return this page and recurse without end.
    if (TemplateWindow* outer = OwnerOf(parent())) outer->reject();
    return;
  }
  emit Command(IDCANCEL);
}

void TemplateWindow::closeEvent(QCloseEvent* event) {
  // An accepted event would close the window before the command's handler had decided.
  event->ignore();
  emit Command(IDCANCEL);
}

}  // namespace kelm
