/*
 * Keeps bars and popups in a map from handle to guarded pointer and carries out menu operations on
 * the QActions inside them. Command ids, popup handles, check marks and the mark of a window's own
 * entries are dynamic properties of the actions, so a lookup walks the actions and needs no second
 * table. Positions count program entries only. A chosen item reports its id to the TemplateWindow
 * that owns it, and a popup about to show reports itself likewise. An unknown or dead handle makes
 * an operation do nothing or return an empty result.
 */
#include "gui/QtMenuTree.h"

#include <QActionGroup>

#include "gui/TemplateWindow.h"

namespace kelm {
namespace {

constexpr char kCommandProperty[] = "kelmCommand";
constexpr char kPopupProperty[] = "kelmPopup";
constexpr char kSystemProperty[] = "kelmSystemEntry";
constexpr char kMarkProperty[] = "kelmChecked";
constexpr char kRadioGroupName[] = "kelmRadioGroup";

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

int CommandOf(const QAction* action) {
  const QVariant id = action->property(kCommandProperty);
  return id.isValid() ? id.toInt() : kNoControlId;
}

MenuId PopupOf(const QAction* action) {
  const QVariant popup = action->property(kPopupProperty);
  return popup.isValid() ? popup.toInt() : kNoMenu;
}

// The wanted state is kept as a property beside the action's own, because a click changes the
// latter and RestoreMarks needs the former. setChecked does not emit triggered, so no command is
// sent from here.
void SetMark(QAction* item, bool checked) {
  item->setCheckable(true);
  item->setProperty(kMarkProperty, checked);
  item->setChecked(checked);
}

// Radio-checked items of a menu share a group, so that they show as radio
// items; the group may leave all of them unchecked.
void JoinRadioGroup(QAction* item) {
  QObject* menu = item->parent();
  auto* group = menu->findChild<QActionGroup*>(kRadioGroupName, Qt::FindDirectChildrenOnly);
  if (group == nullptr) {
    group = new QActionGroup(menu);
    group->setObjectName(kRadioGroupName);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  }
  item->setActionGroup(group);
}

// Choosing an item toggles it and, in a group, unchecks the others; the
// program sets check marks itself, so the marks it set come back.
void RestoreMarks(QAction* chosen) {
  const QList<QAction*> items = chosen->actionGroup() != nullptr ? chosen->actionGroup()->actions()
                                                                 : QList<QAction*>{chosen};
  // A group with no recorded mark ends with nothing checked, which its optional exclusion permits.
  for (QAction* item : items) item->setChecked(false);
  for (QAction* item : items)
    if (item->property(kMarkProperty).toBool()) item->setChecked(true);
}

}  // namespace

QtMenuTree::~QtMenuTree() {
  // A menu with a parent is left to that parent. The pointer reads as null for a menu already
  // deleted with its window, or with a bar freed earlier in this loop.
  for (auto& [id, menu] : menus_)
    if (menu && menu->parent() == nullptr) delete menu.data();
}

// Handles count up from 1 and are not reused, so a stale one finds a null pointer and not another
// menu.
MenuId QtMenuTree::Register(QWidget* menu) {
  const MenuId id = next_++;
  menus_.emplace(id, menu);
  return id;
}

MenuId QtMenuTree::CreateBar() {
  auto* bar = new QMenuBar();
  // The bar is part of the window's layout on every desktop.
  bar->setNativeMenuBar(false);
  return Register(bar);
}

MenuId QtMenuTree::CreatePopup() {
  auto* popup = new QMenu();
  const MenuId id = Register(popup);
  // The popup is the context object, so the connection ends with it. Parent and position are
  // looked up at show time, since the popup can be hung into another menu after its creation.
  QObject::connect(popup, &QMenu::aboutToShow, popup, [popup, id] {
    const QWidget* parent = popup->parentWidget();
    TemplateWindow* owner = TemplateWindow::OwnerOf(popup);
    if (parent == nullptr || owner == nullptr) return;
    owner->NotifyMenuPopup(id, static_cast<int>(ProgramEntries(parent).indexOf(popup->menuAction())));
  });
  return id;
}

QWidget* QtMenuTree::Widget(MenuId menu) const {
  const auto it = menus_.find(menu);
  return it != menus_.end() ? it->second.data() : nullptr;
}

QMenuBar* QtMenuTree::Bar(MenuId menu) const { return qobject_cast<QMenuBar*>(Widget(menu)); }

void QtMenuTree::MarkSystemEntry(QAction* action) { action->setProperty(kSystemProperty, true); }

QList<QAction*> QtMenuTree::ProgramEntries(const QWidget* menu) {
  QList<QAction*> entries;
  for (QAction* action : menu->actions())
    if (!action->property(kSystemProperty).toBool()) entries.append(action);
  return entries;
}

namespace {

// Program entries go before the window's own Help menu, which stays last.
void InsertProgramEntry(QWidget* menu, QAction* action) {
  QAction* before = nullptr;
  for (QAction* entry : menu->actions())
    if (entry->property(kSystemProperty).toBool()) {
      before = entry;
      break;
    }
  menu->insertAction(before, action);
}

}  // namespace

void QtMenuTree::AppendItem(MenuId menu, int id, const std::string& text) {
  QWidget* widget = Widget(menu);
  if (widget == nullptr) return;
  auto* action = new QAction(Text(text), widget);
  action->setProperty(kCommandProperty, id);
  QObject::connect(action, &QAction::triggered, action, [action, id] {
    // Qt has already toggled the item when triggered arrives, so the marks go back before the
    // program's handler runs and perhaps sets new ones.
    if (action->isCheckable()) RestoreMarks(action);
    if (TemplateWindow* owner = TemplateWindow::OwnerOf(action)) owner->DeliverCommand(id);
  });
  InsertProgramEntry(widget, action);
}

void QtMenuTree::AppendSeparator(MenuId menu) {
  QWidget* widget = Widget(menu);
  if (widget == nullptr) return;
  auto* separator = new QAction(widget);
  separator->setSeparator(true);
  InsertProgramEntry(widget, separator);
}

void QtMenuTree::AppendPopup(MenuId menu, MenuId popup, const std::string& text) {
  QWidget* widget = Widget(menu);
  auto* child = qobject_cast<QMenu*>(Widget(popup));
  // A menu appended to itself would make FindItem and CollectItems recurse forever.
  if (widget == nullptr || child == nullptr || child == widget) return;
  child->setTitle(Text(text));
  // Without the flags, setParent would strip the popup window type and leave the menu embedded in
  // its parent.
  child->setParent(widget, child->windowFlags());
  child->menuAction()->setProperty(kPopupProperty, popup);
  InsertProgramEntry(widget, child->menuAction());
}

QAction* QtMenuTree::EntryAt(MenuId menu, int position) const {
  const QWidget* widget = Widget(menu);
  if (widget == nullptr) return nullptr;
  const QList<QAction*> entries = ProgramEntries(widget);
  return position >= 0 && position < entries.size() ? entries.at(position) : nullptr;
}

void QtMenuTree::RemoveAt(MenuId menu, int position) {
  QAction* entry = EntryAt(menu, position);
  if (entry == nullptr) return;
  Widget(menu)->removeAction(entry);
  // A popup loses its parent but keeps its handle, so it can be appended again, and the destructor
  // deletes it if it never is. An item or separator has no handle and is deleted here.
  if (auto* popup = qobject_cast<QMenu*>(Widget(PopupOf(entry))))
    popup->setParent(nullptr, popup->windowFlags());
  else
    delete entry;
}

int QtMenuTree::Count(MenuId menu) const {
  const QWidget* widget = Widget(menu);
  return widget != nullptr ? static_cast<int>(ProgramEntries(widget).size()) : 0;
}

MenuId QtMenuTree::SubMenu(MenuId menu, int position) const {
  const QAction* entry = EntryAt(menu, position);
  return entry != nullptr ? PopupOf(entry) : kNoMenu;
}

void QtMenuTree::EnableAt(MenuId menu, int position, bool enable) {
  if (QAction* entry = EntryAt(menu, position)) entry->setEnabled(enable);
}

QAction* QtMenuTree::FindItem(MenuId menu, int id) const {
  const QWidget* widget = Widget(menu);
  if (widget == nullptr) return nullptr;
  for (QAction* entry : ProgramEntries(widget)) {
    if (CommandOf(entry) == id) return entry;
    // A popup is searched at its own place among the entries, so with duplicate ids the first in
    // menu order wins.
    if (const MenuId popup = PopupOf(entry); popup != kNoMenu)
      if (QAction* found = FindItem(popup, id)) return found;
  }
  return nullptr;
}

void QtMenuTree::EnableById(MenuId menu, int id, bool enable) {
  if (QAction* item = FindItem(menu, id)) item->setEnabled(enable);
}

void QtMenuTree::CollectItems(MenuId menu, int firstId, int lastId, QList<QAction*>& items) const {
  const QWidget* widget = Widget(menu);
  if (widget == nullptr) return;
  for (QAction* entry : ProgramEntries(widget)) {
    const int id = CommandOf(entry);
    // The test for kNoControlId keeps separators and popups out even when the range covers that
    // value.
    if (id != kNoControlId && id >= firstId && id <= lastId) items.append(entry);
    if (const MenuId popup = PopupOf(entry); popup != kNoMenu)
      CollectItems(popup, firstId, lastId, items);
  }
}

void QtMenuTree::CheckRadio(MenuId menu, int firstId, int lastId, int checkId) {
  QList<QAction*> items;
  CollectItems(menu, firstId, lastId, items);
  // Each collected item gets its mark rewritten, so a checkId outside the range leaves the whole
  // range unmarked. Items from different popups join one group per popup.
  for (QAction* item : items) {
    JoinRadioGroup(item);
    SetMark(item, CommandOf(item) == checkId);
  }
}

void QtMenuTree::Check(MenuId menu, int id, bool checked) {
  if (QAction* item = FindItem(menu, id)) SetMark(item, checked);
}

}  // namespace kelm
