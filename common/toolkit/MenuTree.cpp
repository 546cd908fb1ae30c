/*
 * Keeps each menu as a list of entries under its own handle, with popups linked by handle rather
 * than nested. Operations by position touch one menu, while those by id descend depth first
 * through popup handles that exist. The descent has no guard against cycles, so a popup must not
 * lead back to itself.
 */
#include "common/toolkit/MenuTree.h"

namespace kelm {

MenuId MenuTree::Create() {
  const MenuId id = next_++;
  // Indexing creates the empty list; without it the at() calls elsewhere would throw for the new
  // handle.
  menus_[id];
  return id;
}

const MenuItemState* MenuTree::At(MenuId menu, int position) const {
  const auto& items = menus_.at(menu);
  if (position < 0 || position >= static_cast<int>(items.size())) return nullptr;
  return &items[static_cast<std::size_t>(position)];
}

void MenuTree::RemoveAt(MenuId menu, int position) {
  auto& items = menus_.at(menu);
  if (position < 0 || position >= static_cast<int>(items.size())) return;
  // Only the entry goes; a popup it opened stays in menus_ under its handle.
  items.erase(items.begin() + position);
}

void MenuTree::EnableAt(MenuId menu, int position, bool enable) {
  auto& items = menus_.at(menu);
  if (position < 0 || position >= static_cast<int>(items.size())) return;
  items[static_cast<std::size_t>(position)].enabled = enable;
}

template <typename Visit>
void MenuTree::ForEachItem(MenuId menu, Visit visit) {
  for (MenuItemState& item : menus_.at(menu)) {
    visit(item);
    if (item.popup != kNoMenu && Exists(item.popup)) ForEachItem(item.popup, visit);
  }
}

// The pointer leads into the menu's vector, so it must not be kept across an Append or RemoveAt.
MenuItemState* MenuTree::Find(MenuId menu, int id) {
  const std::vector<MenuStep> path = PathTo(menu, id);
  if (path.empty()) return nullptr;
  return &menus_.at(path.back().menu)[static_cast<std::size_t>(path.back().position)];
}

void MenuTree::EnableById(MenuId menu, int id, bool enable) {
  if (MenuItemState* item = Find(menu, id)) item->enabled = enable;
}

void MenuTree::CheckById(MenuId menu, int id, bool checked) {
  if (MenuItemState* item = Find(menu, id)) item->checked = checked;
}

void MenuTree::CheckRadio(MenuId menu, int firstId, int lastId, int checkId) {
  ForEachItem(menu, [&](MenuItemState& item) {
    // With ids 10 to 12 and checkId 11, items 10 and 12 are unchecked and 11 is checked. A checkId
    // outside the range unchecks them all.
    if (!item.separator && item.popup == kNoMenu && item.id >= firstId && item.id <= lastId)
      item.checked = item.id == checkId;
  });
}

std::vector<MenuStep> MenuTree::PathTo(MenuId menu, int id) const {
  const auto& items = menus_.at(menu);
  for (int position = 0; position < static_cast<int>(items.size()); ++position) {
    const MenuItemState& item = items[static_cast<std::size_t>(position)];
    if (item.popup == kNoMenu) {
      if (!item.separator && item.id == id) return {{menu, position}};
      continue;
    }
    if (!Exists(item.popup)) continue;
    std::vector<MenuStep> below = PathTo(item.popup, id);
    if (!below.empty()) {
      // Each level puts its own step in front as the recursion returns, so the path reads from the
      // starting menu down to the item.
      below.insert(below.begin(), MenuStep{menu, position});
      return below;
    }
  }
  return {};
}

}  // namespace kelm
