#pragma once
// What the offscreen GUI tests share: the application object, a fixture
// that owns a QtToolkit and checks that no top-level window outlives a
// test, a handler that records what reaches it, and the operator answering
// the next modal box or file dialog; and what a static text shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "gui/QtToolkit.h"
#include "gui/StaticText.h"
#include "gui/TableControl.h"

namespace kelm::test {

class RecordingHandler : public IWindowHandler {
 public:
  struct Scroll {
    bool vertical;
    int id, code, position;
    bool operator==(const Scroll&) const = default;
  };
  struct Message {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Message&) const = default;
  };

  bool OnInitDialog(WindowId self) override {
    window = self;
    if (onInit) onInit(self);
    return true;
  }
  bool OnCommand(int id) override {
    commands.push_back(id);
    if (onCommand) onCommand(id);
    return true;
  }
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    messages.push_back({msg, wParam, lParam});
    return static_cast<std::intptr_t>(wParam) + 1;
  }
  void OnSysCommand(unsigned id) override { sysCommands.push_back(id); }
  void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) override {
    popups.push_back({popup, position});
    EXPECT_FALSE(systemMenu);
  }
  void OnHScroll(int id, int code, int position) override { Record({false, id, code, position}); }
  void OnVScroll(int id, int code, int position) override { Record({true, id, code, position}); }
  void OnDestroy() override { ++destroyed; }

  WindowId window = kNoWindow;
  std::function<void(WindowId)> onInit;
  std::function<void(int)> onCommand;
  std::function<void(const Scroll&)> onScroll;
  std::vector<int> commands;
  std::vector<Message> messages;
  std::vector<unsigned> sysCommands;
  std::vector<std::pair<MenuId, int>> popups;
  std::vector<Scroll> scrolls;
  int destroyed = 0;

 private:
  void Record(const Scroll& scroll) {
    scrolls.push_back(scroll);
    if (onScroll) onScroll(scroll);
  }
};

struct ShownBox {
  QString caption, text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

// The whole text of a static fits its rectangle in the font it is drawn in,
// as Qt's own text measure sees it; an empty text shows whole.
bool ShowsWhole(const StaticText& label);
// Every heading and cell of the table shows whole in its column, and every
// column and row inside the table's rectangle, without scrolling.
bool ShowsWhole(const TableControl& table);
// The cells of a table's row (-1: the headings).
QStringList TableRow(const TableControl& table, int row);
// Where the text after the first tab of each line with one starts, in the
// font the static is drawn in.
std::vector<qreal> TabColumns(const StaticText& label);

// A mouse click on one part of a scroll bar as the operator makes it: an
// arrow (SC_ScrollBarSubLine, SC_ScrollBarAddLine) or the trough above or
// below the thumb (SC_ScrollBarSubPage, SC_ScrollBarAddPage).
void ClickScrollBar(QScrollBar& bar, QStyle::SubControl part);

// Saves a picture of the window as `name` in KELM_SCREENSHOT_DIR, when that
// is set (scripts/screenshots.sh makes the documentation's pictures so).
void Screenshot(QWidget& window, const char* name);

// The key pressed and released where the keyboard focus is, as the window
// system delivers it; fails when no widget has the focus.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Tab pressed until the focus reaches the widget; fails after a full round
// of the window's tab stops without reaching it.
void TabTo(QWidget* target);
// The widgets Tab visits from the one with the focus until the focus comes
// back to it, that one first.
std::vector<QWidget*> TabCycle();

// The accessible interfaces of the window and of everything inside it, as
// a screen reader walks them.
std::vector<QAccessibleInterface*> AccessibleTree(QWidget* window);
// The interface of a widget, of its role, name and description.
QAccessibleInterface* Accessible(QWidget* widget);

class GuiTest : public testing::Test {
 protected:
  GuiTest();
  // Destroys the toolkit, runs the pending deletions and fails the test if
  // a top-level widget is left.
  void TearDown() override;

  // Runs the event loop until done() holds; fails after a safety limit.
  void RunUntil(const std::function<bool()>& done);
  // From here the operator answers every modal box with the button,
  // recording each box.
  void AnswerBoxesWith(QMessageBox::StandardButton button);
  // The same with the keyboard: Tab to the button, then Space.
  void AnswerBoxesByKeyboard(QMessageBox::StandardButton button);
  // The operator types the path into every modal file dialog and confirms.
  void ChooseInFileDialogs(const QString& path);

  std::unique_ptr<QtToolkit> toolkit = std::make_unique<QtToolkit>();
  std::vector<ShownBox> boxes;

 private:
  // From here every modal box that is ready is recorded and answered.
  void AnswerBoxes(const std::function<bool(QMessageBox&)>& ready, const std::function<void(QMessageBox&)>& answer);

  std::unique_ptr<QObject> operator_;
  QObject* boxAnswerer_ = nullptr;
};

}  // namespace kelm::test
