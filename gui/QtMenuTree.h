#pragma once
// The menus handed out by handle: bars and popups, with the positions and
// "by id" operations of the window system's menus. An item chosen by the
// operator reaches the window that owns the menu; its check mark stays as
// the program set it.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <map>
#include <string>

#include "common/toolkit/Toolkit.h"

namespace kelm {

class QtMenuTree {
 public:
  QtMenuTree() = default;
  // Deletes the menus that no window took over.
  ~QtMenuTree();
  QtMenuTree(const QtMenuTree&) = delete;
  QtMenuTree& operator=(const QtMenuTree&) = delete;

  MenuId CreateBar();
  MenuId CreatePopup();
  void AppendItem(MenuId menu, int id, const std::string& text);
  void AppendSeparator(MenuId menu);
  void AppendPopup(MenuId menu, MenuId popup, const std::string& text);
  // A removed popup is kept, as the window system keeps it, for reuse.
  void RemoveAt(MenuId menu, int position);
  int Count(MenuId menu) const;
  MenuId SubMenu(MenuId menu, int position) const;
  void EnableAt(MenuId menu, int position, bool enable);
  void EnableById(MenuId menu, int id, bool enable);
  void CheckRadio(MenuId menu, int firstId, int lastId, int checkId);
  void Check(MenuId menu, int id, bool checked);

  QMenuBar* Bar(MenuId menu) const;
  QWidget* Widget(MenuId menu) const;
  // The item with the command id in the menu or any popup below it.
  QAction* FindItem(MenuId menu, int id) const;
  // The entry at a position, counting items, separators and popups.
  QAction* EntryAt(MenuId menu, int position) const;

  // Entries a window adds to a program's bar (its Help menu) are no part of
  // the program's positions and ids.
  static void MarkSystemEntry(QAction* action);
  static QList<QAction*> ProgramEntries(const QWidget* menu);

 private:
  MenuId Register(QWidget* menu);
  void CollectItems(MenuId menu, int firstId, int lastId, QList<QAction*>& items) const;

  std::map<MenuId, QPointer<QWidget>> menus_;
  MenuId next_ = 1;
};

}  // namespace kelm
