/*
 * Checks the toolkit's menus as the program addresses them, by handle, position and command id,
 * against the QMenuBar and QAction objects that result. The fixture builds a window and a menu bar
 * with two popups but leaves the bar unattached, so each test that needs it shown calls
 * SetWindowMenu first. Choices are simulated by triggering actions, and the recording handler
 * shows what reached the window. Leaks are left to the base fixture, which fails a test when
 * top-level widgets remain.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QMenuBar>
#include <array>

#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

constexpr std::array kControls = {
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "Exit", 10, 40, 50, 14, kVisible},
};
const DialogTemplate kWithSystemMenu{910, "Menus", 150, 60, "MS Sans Serif", 8, kSystemMenu, kControls};
const DialogTemplate kPlain{911, "Plain", 150, 60, "MS Sans Serif", 8, 0, kControls};

// The board items take consecutive ids from kBoard0 to kBoard0 + 2, which lets the radio calls
// address them as a range.
enum : int { kOpen = 57601, kReload = 34268, kSummary = 34267, kExit = 34000, kBoard0 = 34011 };

class QtMenuTest : public GuiTest {
 protected:
  QtMenuTest() {
    window = toolkit->CreateDialogWindow(kWithSystemMenu, handler, kNoWindow);
    bar = toolkit->CreateMenuBar();
    file = toolkit->CreatePopupMenu();
    board = toolkit->CreatePopupMenu();
    toolkit->AppendMenuItem(file, kOpen, "&Open...");
    toolkit->AppendMenuItem(file, kReload, "&Reload");
    toolkit->AppendMenuSeparator(file);
    toolkit->AppendMenuItem(file, kSummary, "&Summary");
    toolkit->AppendMenuSeparator(file);
    toolkit->AppendMenuItem(file, kExit, "E&xit");
    toolkit->AppendPopup(bar, file, "&File");
    toolkit->AppendPopup(bar, board, "&Board");
    // Filled after the popup was put into the bar, so items added later must show up there too.
    for (int i = 0; i < 3; ++i) toolkit->AppendMenuItem(board, kBoard0 + i, "Board " + std::to_string(i));
  }
  QMenuBar* Bar() const { return toolkit->Window(window)->Bar(); }
  // Finds an action through the command id stored in its property, searching the popups below the
  // window's bar. It needs an attached bar, and returns null once the item is removed.
  QAction* Item(int id) const {
    for (QMenu* menu : Bar()->findChildren<QMenu*>())
      for (QAction* action : menu->actions())
        if (action->property("kelmCommand").toInt() == id) return action;
    return nullptr;
  }
  static QStringList Texts(const QWidget* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts.append(action->isSeparator() ? "-" : action->text());
    return texts;
  }

  // GuiTest::TearDown destroys the toolkit and its windows while this handler still exists; the
  // base class's members alone would outlive it.
  RecordingHandler handler;
  WindowId window = kNoWindow;
  MenuId bar = kNoMenu, file = kNoMenu, board = kNoMenu;
};

TEST_F(QtMenuTest, TheBarShowsPopupsAndItemsInOrderAndAddsHeightAboveTheClientArea) {
  // Measured before the bar is attached, to show that the window grows by the bar's height while
  // control positions stay put.
  const Rect exitBefore = toolkit->GetControlRect(window, IDOK);
  const int heightBefore = toolkit->Window(window)->height();
  toolkit->SetWindowMenu(window, bar);
  EXPECT_EQ(toolkit->GetWindowMenu(window), bar);
  EXPECT_THAT(Texts(Bar()), ElementsAre("&File", "&Board"));
  EXPECT_THAT(Texts(toolkit->Window(window)->Bar()->actions()[0]->menu()),
              ElementsAre("&Open...", "&Reload", "-", "&Summary", "-", "E&xit"));
  EXPECT_EQ(toolkit->GetMenuItemCount(bar), 2);
  // Separators count as positions: four commands and two separators make six.
  EXPECT_EQ(toolkit->GetMenuItemCount(file), 6);
  EXPECT_EQ(toolkit->GetSubMenu(bar, 1), board);
  // A command has no submenu, and neither has a position past the end; both give kNoMenu.
  EXPECT_EQ(toolkit->GetSubMenu(file, 0), kNoMenu);
  EXPECT_EQ(toolkit->GetSubMenu(bar, 7), kNoMenu);
  EXPECT_EQ(toolkit->GetControlRect(window, IDOK), exitBefore);
  EXPECT_EQ(toolkit->Window(window)->height(), heightBefore + Bar()->height());
}

TEST_F(QtMenuTest, ItemsAreGrayedAndCheckedByPositionAndById) {
  toolkit->SetWindowMenu(window, bar);
  toolkit->EnableMenuItemAt(bar, 1, false);
  EXPECT_FALSE(Bar()->actions()[1]->isEnabled());
  EXPECT_TRUE(Bar()->actions()[0]->isEnabled());
  // The id is looked up from the bar, so the search has to descend into the popups.
  toolkit->EnableMenuItemById(bar, kExit, false);
  EXPECT_FALSE(Item(kExit)->isEnabled());
  // Exit sits at 5 because the separators occupy positions 2 and 4.
  toolkit->EnableMenuItemAt(file, 5, true);
  EXPECT_TRUE(Item(kExit)->isEnabled());

  toolkit->CheckMenuRadioItem(bar, kBoard0, kBoard0 + 2, kBoard0 + 1);
  EXPECT_THAT((std::vector{Item(kBoard0)->isChecked(), Item(kBoard0 + 1)->isChecked(), Item(kBoard0 + 2)->isChecked()}),
              ElementsAre(false, true, false));
  // They show as radio items.
  ASSERT_NE(Item(kBoard0)->actionGroup(), nullptr);
  EXPECT_TRUE(Item(kBoard0)->actionGroup()->isExclusive());
  // The chosen id lies outside the range, so the call checks nothing and clears the item that was
  // checked. It also starts from the popup itself instead of the bar.
  toolkit->CheckMenuRadioItem(board, kBoard0, kBoard0 + 2, kBoard0 + 7);
  EXPECT_FALSE(Item(kBoard0 + 1)->isChecked());
  toolkit->CheckMenuItem(bar, kSummary, true);
  EXPECT_TRUE(Item(kSummary)->isChecked());

  toolkit->RemoveMenuItemAt(board, 0);
  EXPECT_EQ(toolkit->GetMenuItemCount(board), 2);
  EXPECT_EQ(Item(kBoard0), nullptr);
}

TEST_F(QtMenuTest, ChosenItemsAndOpeningPopupsReachTheWindowAndLeaveChecksAsSet) {
  toolkit->SetWindowMenu(window, bar);
  toolkit->CheckMenuRadioItem(bar, kBoard0, kBoard0 + 2, kBoard0);
  toolkit->CheckMenuItem(bar, kSummary, true);
  // Triggering a checkable QAction normally toggles it, and in an exclusive group moves the check.
  // The expectations below require the state set by the program to survive that.
  for (const int id : std::initializer_list<int>{kBoard0, kBoard0 + 2, kSummary, kExit}) Item(id)->trigger();
  EXPECT_THAT(handler.commands, ElementsAre(kBoard0, kBoard0 + 2, kSummary, kExit));
  EXPECT_TRUE(Item(kBoard0)->isChecked());
  EXPECT_FALSE(Item(kBoard0 + 1)->isChecked());
  EXPECT_FALSE(Item(kBoard0 + 2)->isChecked());
  EXPECT_TRUE(Item(kSummary)->isChecked());
  // Never checked through the toolkit, so it stays a plain command.
  EXPECT_FALSE(Item(kExit)->isCheckable());

  // Emitting aboutToShow stands in for opening the popup. The reported position is the popup's
  // place in the bar, 1 for the board and 0 for the file menu.
  emit Bar()->actions()[1]->menu()->aboutToShow();
  emit Bar()->actions()[0]->menu()->aboutToShow();
  EXPECT_THAT(handler.popups, ElementsAre(Pair(board, 1), Pair(file, 0)));
}

TEST_F(QtMenuTest, SystemMenuItemsGoIntoAHelpMenuThatStaysLastAndOutsideTheProgramsPositions) {
  toolkit->AppendSystemMenuSeparator(window);
  toolkit->AppendSystemMenuItem(window, IDM_ABOUTBOX, "&About Trimin...");
  toolkit->SetWindowMenu(window, bar);
  // Added after the bar is attached, when the help menu already exists, so the new popup must be
  // inserted before it.
  const MenuId calibration = toolkit->CreatePopupMenu();
  toolkit->AppendMenuItem(calibration, 16, "&Backup...");
  toolkit->AppendPopup(bar, calibration, "&Calibration");

  EXPECT_THAT(Texts(Bar()), ElementsAre("&File", "&Board", "&Calibration", "&Help"));
  // The bar shows four menus, but the program's count leaves the help menu out and its own
  // positions stay valid.
  EXPECT_EQ(toolkit->GetMenuItemCount(bar), 3);
  QMenu* help = Bar()->actions()[3]->menu();
  QAction* about = help->actions().back();
  EXPECT_EQ(about->text(), "&About Trimin...");
  about->trigger();
  EXPECT_THAT(handler.sysCommands, ElementsAre(IDM_ABOUTBOX));
  EXPECT_THAT(handler.commands, IsEmpty());
  // "By id" operations see the program's items only.
  toolkit->EnableMenuItemById(bar, 16, false);
  EXPECT_TRUE(about->isEnabled());

  RecordingHandler plainHandler;
  const WindowId plain = toolkit->CreateDialogWindow(kPlain, plainHandler, kNoWindow);
  EXPECT_FALSE(toolkit->HasSystemMenu(plain));
  // Without a system menu the call has no effect: no help menu is made, and the window still has
  // no bar.
  toolkit->AppendSystemMenuItem(plain, IDM_ABOUTBOX, "&About");
  EXPECT_EQ(toolkit->Window(plain)->Bar(), nullptr);
}

TEST_F(QtMenuTest, MenusNoWindowTookAreDeletedWithTheToolkit) {
  // Covers three unattached cases: a popup in no menu, the fixture's bar with its popups, and an
  // empty popup nested in that bar. SetWindowMenu is deliberately absent here, so no window owns
  // them.
  const MenuId loose = toolkit->CreatePopupMenu();
  toolkit->AppendMenuItem(loose, 1, "Loose");
  toolkit->AppendPopup(bar, toolkit->CreatePopupMenu(), "Nested");
  // The fixture's leak check finds any of them left.
}

}  // namespace
}  // namespace kelm::test
