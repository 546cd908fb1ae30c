#pragma once
// Menus as data, for the toolkits that draw none (the recording fake, the
// runs without a window): bars and popups addressed by handle, with the
// position and "by id" operations the real menus offer.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/toolkit/Toolkit.h"

namespace kelm {

struct MenuItemState {
  int id = kNoControlId;  // separators and popup entries have none
  std::string text{};
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  MenuId popup = kNoMenu;  // the popup this entry opens
  bool operator==(const MenuItemState&) const = default;
};

// One step from a menu to an entry in it.
struct MenuStep {
  MenuId menu;
  int position;
};

class MenuTree {
 public:
  MenuId Create();
  bool Exists(MenuId menu) const { return menus_.contains(menu); }

  // These expect an existing menu; positions outside the menu are ignored,
  // as the real menus ignore them.
  void Append(MenuId menu, MenuItemState item) { menus_.at(menu).push_back(std::move(item)); }
  void RemoveAt(MenuId menu, int position);
  const std::vector<MenuItemState>& Items(MenuId menu) const { return menus_.at(menu); }
  const MenuItemState* At(MenuId menu, int position) const;
  void EnableAt(MenuId menu, int position, bool enable);

  // "By id" operations search the menu and every popup below it.
  void EnableById(MenuId menu, int id, bool enable);
  void CheckById(MenuId menu, int id, bool checked);
  void CheckRadio(MenuId menu, int firstId, int lastId, int checkId);
  // The steps from menu down to the first item with the id; empty if none.
  std::vector<MenuStep> PathTo(MenuId menu, int id) const;

 private:
  MenuItemState* Find(MenuId menu, int id);
  template <typename Visit>
  void ForEachItem(MenuId menu, Visit visit);

  std::map<MenuId, std::vector<MenuItemState>> menus_;
  MenuId next_ = 0x1000;  // apart from window ids, so a mixed-up handle fails
};

}  // namespace kelm
