/*
 * Checks the recording toolkit itself, since the wizard tests rely on what it reports. The tests
 * call it both as the program would and as the operator, then compare the events a recording
 * handler wrote down with the state the toolkit remembers. Misuse is provoked inside gtest's
 * failure-catching macros, which pass only when the wrapped statement reports exactly one failure
 * containing the given text. The base fixture opens one owner window; the menu fixture adds a menu
 * bar to it, while the box and modal fixtures only group their tests under a name.
 */
#include "tests/fake/FakeToolkit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

// The handler writes these ids into its event strings, so the expected strings depend on the
// values: kA3 is 12, kB1 is 20, kButton is 30, kSlider is 40 and kScrollBar is 41. Inserting a
// name ahead of one of them in its row changes the strings the tests must expect.
enum : int {
  kOwnerTemplate = 500,
  kModalTemplate = 501,
  kA1 = 10, kA2, kA3,
  kB1 = 20, kB2,
  kButton = 30, kHidden, kOffButton, kCheck, kLabel,
  kSlider = 40, kScrollBar, kProgress, kTable,
};

constexpr std::uint32_t V = kVisible;
// The order is part of the test data. A radio group runs on through the following radio buttons
// until a kGroupStart or a control of another kind: A1 to A3 stop at B1, and kLabel cuts B2 off
// from B1 although B2 has no kGroupStart. A control inserted between radio buttons would split
// their group.
constexpr std::array kControls = {
    ControlTemplate{kA1, ControlKind::RadioButton, "A1", 0, 0, 10, 10, V | kGroupStart},
    ControlTemplate{kA2, ControlKind::RadioButton, "A2", 0, 10, 10, 10, V},
    ControlTemplate{kA3, ControlKind::RadioButton, "A3", 0, 20, 10, 10, V},
    // A new group follows straight on, and another after a plain control.
    ControlTemplate{kB1, ControlKind::RadioButton, "B1", 0, 30, 10, 10, V | kGroupStart},
    ControlTemplate{kLabel, ControlKind::Static, "Label", 0, 40, 10, 10, V},
    ControlTemplate{kB2, ControlKind::RadioButton, "B2", 0, 50, 10, 10, V},
    ControlTemplate{kButton, ControlKind::PushButton, "Go", 0, 60, 10, 10, V},
    ControlTemplate{kHidden, ControlKind::PushButton, "Hidden", 0, 70, 10, 10, 0},
    ControlTemplate{kOffButton, ControlKind::PushButton, "Off", 0, 80, 10, 10, V | kDisabled},
    ControlTemplate{kCheck, ControlKind::CheckBox, "Check", 0, 90, 10, 10, V},
    ControlTemplate{kSlider, ControlKind::Slider, "", 0, 100, 10, 10, V},
    ControlTemplate{kScrollBar, ControlKind::ScrollBar, "", 0, 110, 10, 10, V},
    ControlTemplate{kProgress, ControlKind::ProgressBar, "", 0, 130, 10, 10, V},
    ControlTemplate{kTable, ControlKind::Table, "", 0, 140, 10, 10, V},
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "129", 0, 120, 10, 10, V},
};
// Both windows use the same control list, so an id alone does not identify a control; the window
// must be named too. The toolkit's window record holds a pointer to its template, so a template
// must outlive the windows built from it.
const DialogTemplate kOwner{kOwnerTemplate, "Owner", 100, 200, "MS Sans Serif", 8, kSystemMenu, kControls};
const DialogTemplate kModal{kModalTemplate, "Modal", 50, 50, "MS Sans Serif", 8, 0, kControls};

// Writes down what reaches the window, in order.
class RecordingHandler : public IWindowHandler {
 public:
  bool OnInitDialog(WindowId) override {
    events.push_back("init");
    return true;
  }
  // The event is written before the hook runs, so anything the hook causes comes later in the
  // list. The true returned here is what SendMessage reports as 1 for a WM_COMMAND.
  bool OnCommand(int id) override {
    events.push_back("command " + std::to_string(id));
    if (onCommand) onCommand(id);
    return true;
  }
  // The message number is written relative to WM_USER: WM_BRD_CHANGED with wParam 1 reads "message
  // 100/1", WM_WORKER_ENDED with 0 reads "message 1/0". The last parameter is not recorded. The 7
  // has no meaning of its own; it lets a test see that SendMessage hands back the handler's
  // result.
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
    events.push_back("message " + std::to_string(msg - WM_USER) + "/" + std::to_string(wParam));
    if (onMessage) onMessage(msg, wParam);
    return 7;
  }
  // The position is the popup's place in the menu that holds it, separators counted. The hook gets
  // the popup's handle, so it can change the items before the toolkit decides whether the chosen
  // one is enabled.
  void OnInitMenuPopup(MenuId popup, int position, bool) override {
    events.push_back("popup " + std::to_string(position));
    if (onPopup) onPopup(popup);
  }
  // Scroll events read as direction, control id, scroll code and thumb position: "h 40 5 4095" is
  // the slider tracked (SB_THUMBTRACK is 5) to 4095.
  void OnHScroll(int id, int code, int position) override {
    events.push_back("h " + std::to_string(id) + " " + std::to_string(code) + " " + std::to_string(position));
  }
  void OnVScroll(int id, int code, int position) override {
    events.push_back("v " + std::to_string(id) + " " + std::to_string(code) + " " + std::to_string(position));
    if (onVScroll) onVScroll(code);
  }
  void OnDestroy() override { events.push_back("destroy"); }

  std::vector<std::string> events;
  // The hooks are optional and an empty one is skipped. They let a test call back into the toolkit
  // from inside a notification, as a real window's code would.
  std::function<void(int)> onCommand;
  std::function<void(unsigned, std::uintptr_t)> onMessage;
  std::function<void(MenuId)> onPopup;
  std::function<void(int)> onVScroll;
};

class FakeToolkitTest : public testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the window must stay below the
  // toolkit and the handler it is created from. Creating it already calls OnInitDialog; clearing
  // the list lets the tests compare against their own events only.
  FakeToolkitTest() : window(fake.CreateDialogWindow(kOwner, handler, kNoWindow)) { handler.events.clear(); }

  FakeToolkit fake;
  RecordingHandler handler;
  WindowId window;
};

TEST_F(FakeToolkitTest, ControlsStartAsTheTemplateSays) {
  EXPECT_EQ(fake.Text(window, kButton), "Go");
  EXPECT_TRUE(fake.IsVisible(window, kButton));
  EXPECT_FALSE(fake.IsVisible(window, kHidden));
  EXPECT_FALSE(fake.IsEnabled(window, kOffButton));
  EXPECT_FALSE(fake.Appearance(window, kLabel).has_value());
  EXPECT_EQ(fake.Caption(window), "Owner");
  EXPECT_EQ(fake.WindowFor(kOwnerTemplate), window);
}

TEST_F(FakeToolkitTest, MovingKeepsTheSizeAndIsRememberedPastDestruction) {
  // The live window is measured through the program's own call; after destruction the size comes
  // from WindowRect, the test-side query that still answers then.
  const Rect before = fake.GetWindowRect(window);
  fake.MoveWindow(window, 20, 30);
  fake.DestroyWindow(window);
  const Rect after = fake.WindowRect(window);
  EXPECT_EQ(after.left, 20);
  EXPECT_EQ(after.top, 30);
  EXPECT_EQ(after.Width(), before.Width());
  EXPECT_EQ(after.Height(), before.Height());
}

TEST_F(FakeToolkitTest, AnIdTheTemplateLacksFailsAndChangesNothing) {
  // The macro checks one piece of text per call, so the same misuse is repeated to check that the
  // message names both the template and the id. It also requires a single failure from each
  // attempt.
  EXPECT_NONFATAL_FAILURE(fake.SetControlText(window, 999, "x"), "template 500");
  EXPECT_NONFATAL_FAILURE(fake.SetControlText(window, 999, "x"), "no control 999");
  EXPECT_NONFATAL_FAILURE(fake.SetCheck(window, kButton, true), "no radio button or check box");
  EXPECT_NONFATAL_FAILURE(fake.Click(window, 999), "no control 999");
}

TEST_F(FakeToolkitTest, ClickingARadioButtonUnchecksOnlyItsGroup) {
  // Checks set by the program send no command, which is why the list at the end holds just the two
  // clicks.
  fake.SetCheck(window, kA1, true);
  fake.SetCheck(window, kB1, true);
  fake.SetCheck(window, kB2, true);

  ASSERT_TRUE(fake.Click(window, kA3));
  EXPECT_FALSE(fake.IsChecked(window, kA1));
  EXPECT_FALSE(fake.IsChecked(window, kA2));
  EXPECT_TRUE(fake.IsChecked(window, kA3));
  EXPECT_TRUE(fake.IsChecked(window, kB1)) << "a group start ends the group";

  // B2 stays checked because the group being cleared ends at kLabel, which lies between B1 and B2
  // in the template.
  ASSERT_TRUE(fake.Click(window, kB1));
  EXPECT_TRUE(fake.IsChecked(window, kB2)) << "a plain control ends the group";
  EXPECT_EQ(handler.events, (std::vector<std::string>{"command 12", "command 20"}));
}

TEST_F(FakeToolkitTest, ClickingACheckBoxToggles) {
  // No onCommand hook is set, so the toggling is done by the toolkit and not by the program.
  ASSERT_TRUE(fake.Click(window, kCheck));
  EXPECT_TRUE(fake.IsChecked(window, kCheck));
  ASSERT_TRUE(fake.Click(window, kCheck));
  EXPECT_FALSE(fake.IsChecked(window, kCheck));
}

TEST_F(FakeToolkitTest, TheOperatorCannotClickWhatHeCannotReach) {
  struct Case {
    const char* what;
    std::function<void(FakeToolkit&, WindowId)> arrange;
    int id;
  };
  const Case cases[] = {
      {"hidden control", [](FakeToolkit&, WindowId) {}, kHidden},
      {"disabled control", [](FakeToolkit&, WindowId) {}, kOffButton},
      {"plain label", [](FakeToolkit&, WindowId) {}, kLabel},
      {"control hidden later", [](FakeToolkit& f, WindowId w) { f.ShowControl(w, kButton, false); }, kButton},
      {"hidden window", [](FakeToolkit& f, WindowId w) { f.ShowWindow(w, false); }, kButton},
  };
  // Each case gets its own toolkit, so that a control or window hidden by one case does not make
  // the next one pass. The lone "init" shows that a refused click also notifies nobody; unlike an
  // unknown id, it is no test failure.
  for (const Case& c : cases) {
    FakeToolkit fresh;
    RecordingHandler h;
    const WindowId w = fresh.CreateDialogWindow(kOwner, h, kNoWindow);
    c.arrange(fresh, w);
    EXPECT_FALSE(fresh.Click(w, c.id)) << c.what;
    EXPECT_EQ(h.events, std::vector<std::string>{"init"}) << c.what;
  }
}

TEST_F(FakeToolkitTest, ScrollingSetsAClampedPositionAndNotifiesByKind) {
  fake.SetRange(window, kSlider, 0, 0x0FFF, true);
  fake.SetRange(window, kScrollBar, 0, 50, true);
  // 0x1000 is 4096, one past the slider's maximum of 4095, so both the stored position and the
  // notified one are 4095. The control's kind decides between OnHScroll and OnVScroll, not the
  // code: the scroll bar reports vertically even for SB_LINERIGHT, which has the same value, 1, as
  // SB_LINEDOWN.
  ASSERT_TRUE(fake.Scroll(window, kSlider, SB_THUMBTRACK, 0x1000));
  ASSERT_TRUE(fake.Scroll(window, kScrollBar, SB_LINERIGHT, 3));
  EXPECT_EQ(fake.Position(window, kSlider), 0x0FFF);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"h 40 5 4095", "v 41 1 3"}));
}

// A scroll bar's actions as the operator makes them: the step, then the end
// of the scroll where the handler left the thumb.
TEST_F(FakeToolkitTest, ScrollBarActionsEndWithEndOfScrollWhereTheHandlerPutTheThumb) {
  fake.SetRange(window, kScrollBar, 0, 50, true);
  fake.SetPosition(window, kScrollBar, 20, true);
  struct Case {
    const char* what;
    std::function<bool()> act;
    std::vector<std::string> events;
  };
  // In the events the codes are 0 and 1 for a line up and down, 2 and 3 for a page up and down, 5
  // and 4 for the thumb tracked and then let go, and 8 for the end of the scroll. The drag to 70
  // is clamped to the range's end, 50, before the first notification.
  const std::vector<Case> cases = {
      {"arrow up", [&] { return fake.ClickScrollArrow(window, kScrollBar, true); },
       {"v 41 0 20", "v 41 8 20"}},
      {"arrow down", [&] { return fake.ClickScrollArrow(window, kScrollBar, false); },
       {"v 41 1 20", "v 41 8 20"}},
      {"trough above", [&] { return fake.ClickScrollTrough(window, kScrollBar, true); },
       {"v 41 2 20", "v 41 8 20"}},
      {"trough below", [&] { return fake.ClickScrollTrough(window, kScrollBar, false); },
       {"v 41 3 20", "v 41 8 20"}},
      {"drag beyond the end", [&] { return fake.DragScrollThumb(window, kScrollBar, 70); },
       {"v 41 5 50", "v 41 4 50", "v 41 8 50"}},
  };
  for (const Case& c : cases) {
    handler.events.clear();
    // Puts the thumb back where the expected events start, since the drag leaves it at 50. The
    // list is cleared before this call, so the comparison also shows that SetPosition by the
    // program raises no scroll event.
    fake.SetPosition(window, kScrollBar, 20, true);
    ASSERT_TRUE(c.act()) << c.what;
    EXPECT_EQ(handler.events, c.events) << c.what;
  }
  // A handler that moves the thumb itself has the last word.
  handler.events.clear();
  fake.SetPosition(window, kScrollBar, 20, true);
  // The line step is reported at 20, then this moves the thumb to 19. The closing SB_ENDSCROLL
  // must read the position afresh and so reports 19; it is another code, so the hook leaves the
  // thumb there.
  handler.onVScroll = [&](int code) {
    if (code == SB_LINEUP) fake.SetPosition(window, kScrollBar, 19, true);
  };
  ASSERT_TRUE(fake.ClickScrollArrow(window, kScrollBar, true));
  EXPECT_EQ(handler.events, (std::vector<std::string>{"v 41 0 20", "v 41 8 19"}));
  EXPECT_EQ(fake.Position(window, kScrollBar), 19);
  fake.ShowControl(window, kScrollBar, false);
  EXPECT_FALSE(fake.ClickScrollArrow(window, kScrollBar, true)) << "a hidden scroll bar cannot be clicked";
}

// The program fills a progress bar; the operator cannot move it.
TEST_F(FakeToolkitTest, ProgressBarTakesARangeAndAClampedPositionButNoScrolling) {
  EXPECT_EQ(fake.Range(window, kProgress), (std::pair{0, 100}));
  fake.SetRange(window, kProgress, 0, 12, true);
  fake.SetPosition(window, kProgress, 5, true);
  EXPECT_EQ(fake.GetPosition(window, kProgress), 5);
  fake.SetPosition(window, kProgress, 13, true);
  EXPECT_EQ(fake.GetPosition(window, kProgress), 12);
  // The position was 12 from the clamped 13 before; narrowing the range to 0 to 4 has to clamp it
  // again without another SetPosition.
  fake.SetRange(window, kProgress, 0, 4, true);
  EXPECT_EQ(fake.Position(window, kProgress), 4) << "a smaller range pulls the position in";
  EXPECT_NONFATAL_FAILURE(fake.Scroll(window, kProgress, SB_THUMBTRACK, 1), "no slider or scroll bar");
}

// A page sits in its window's client area: placed in client coordinates at
// its template's size, unusable while a modal dialog runs over the window,
// and gone with it.
// A table's text reads back as rows of cells, the headings first; a row
// whose cells do not match the headings one for one fails the test, since
// its values would show under the wrong ones.
TEST_F(FakeToolkitTest, ATableReadsAsRowsOfCellsEachUnderItsHeading) {
  // An empty text gives no rows at all, not one row with an empty cell.
  EXPECT_TRUE(fake.TableRows(window, kTable).empty());
  // Newlines separate rows and tabs separate cells. The two tabs after "between" enclose an empty
  // cell, which must be kept or FAIL would slide under the Code heading.
  fake.SetControlText(window, kTable, "Point\tCode\tResult\nzero\t0\tPASS\nbetween\t\tFAIL");
  EXPECT_EQ(fake.TableRows(window, kTable),
            (std::vector<std::vector<std::string>>{
                {"Point", "Code", "Result"}, {"zero", "0", "PASS"}, {"between", "", "FAIL"}}));
  // The check happens as the text is set, not when the rows are read. Rows are counted from 0 with
  // the headings as row 0, so the first data row is row 1.
  EXPECT_NONFATAL_FAILURE(fake.SetControlText(window, kTable, "Point\tCode\nzero\t0\tPASS"),
                          "row 1 has 3 cells under 2 headings");
  EXPECT_NONFATAL_FAILURE(fake.TableRows(window, kLabel), "not a table");
}

TEST_F(FakeToolkitTest, AChildPageLivesInsideItsWindow) {
  static constexpr std::array kPageControls = {
      ControlTemplate{kButton, ControlKind::PushButton, "Save", 0, 0, 40, 14, V},
  };
  // The size is in dialog units, 4 to a character's width and 8 to its height. With a 6 by 13
  // character, 80 by 40 units become 120 by 65 pixels, so the page moved to 30, 12 ends at 150,
  // 77.
  static const DialogTemplate kPage{502, nullptr, 80, 40, "MS Sans Serif", 8, kChild, kPageControls};
  RecordingHandler pageHandler;
  const WindowId page = fake.CreateDialogWindow(kPage, pageHandler, window);
  fake.MoveWindow(page, 30, 12);
  EXPECT_EQ(fake.GetWindowRect(page), (Rect{30, 12, 30 + 80 * 6 / 4, 12 + 40 * 13 / 8}));
  EXPECT_EQ(fake.Parent(page), window);
  EXPECT_TRUE(fake.Click(page, kButton));

  RecordingHandler modalHandler;
  fake.OnModal(kModalTemplate, [&](FakeToolkit& f, WindowId modal) {
    EXPECT_FALSE(f.Click(page, kButton)) << "the modal dialog disables the page with its window";
    f.EndDialog(modal, IDOK);
  });
  fake.RunModalLoop(fake.CreateDialogWindow(kModal, modalHandler, window));

  // SendMessage goes straight to the handler, so the page gets command 1 although it has no
  // control with the id IDOK. The click refused under the modal dialog leaves no trace in the
  // events compared next.
  EXPECT_EQ(fake.SendMessage(page, WM_COMMAND, IDOK, 0), 1);
  EXPECT_EQ(pageHandler.events, (std::vector<std::string>{"init", "command 30", "command 1"}));
  fake.DestroyWindow(window);
  EXPECT_TRUE(fake.IsDestroyed(page));
}

TEST_F(FakeToolkitTest, PumpingDeliversInOrderIncludingWhatHandlersPost) {
  // The post made while the first message is being handled joins the end of the queue, behind the
  // command already waiting. It therefore arrives third, and PumpMessages counts it.
  handler.onMessage = [&](unsigned msg, std::uintptr_t wParam) {
    if (msg == WM_BRD_CHANGED && wParam == 1) fake.PostMessage(window, WM_WORKER_ENDED, 0, 0);
  };
  fake.PostMessage(window, WM_BRD_CHANGED, 1, 0);
  fake.PostMessage(window, WM_COMMAND, 0x10000 | IDOK, 0);  // the high word is the notification
  EXPECT_TRUE(handler.events.empty()) << "nothing arrives before the test pumps";
  ASSERT_EQ(fake.PendingMessages().size(), 2u);
  EXPECT_EQ(fake.PendingMessages()[0].msg, WM_BRD_CHANGED);

  EXPECT_EQ(fake.PumpMessages(), 3);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"message 100/1", "command 1", "message 1/0"}));
  EXPECT_EQ(fake.SendMessage(window, WM_WORKER_UPDATE, 0, 0), 7);
}

TEST_F(FakeToolkitTest, MessagesToADestroyedWindowAreDropped) {
  fake.PostMessage(window, WM_WORKER_UPDATE, 0, 0);
  fake.DestroyWindow(window);
  // The dropped message still counts as taken from the queue, so the result is 1 although the
  // handler saw only "destroy".
  EXPECT_EQ(fake.PumpMessages(), 1);
  EXPECT_EQ(handler.events, std::vector<std::string>{"destroy"});
  EXPECT_TRUE(fake.IsDestroyed(window));
}

TEST_F(FakeToolkitTest, PumpUntilDeliversPostsFromAWorkerAsTheyCome) {
  int updates = 0;
  // Messages are handed over on the pumping thread, so the counter needs no lock even though the
  // worker posts them.
  handler.onMessage = [&](unsigned msg, std::uintptr_t) { updates += msg == WM_WORKER_UPDATE; };
  auto worker = fake.StartWorker([&] {
    for (int i = 0; i < 3; ++i) fake.PostMessage(window, WM_WORKER_UPDATE, 0, 0);
    fake.PostMessage(window, WM_WORKER_ENDED, 0, 0);
  });
  // The worker posts WM_WORKER_ENDED last and the queue keeps its order, so once that event is at
  // the back of the list all three updates have been counted. The emptiness test must come first,
  // as back() on an empty vector is undefined.
  EXPECT_TRUE(fake.PumpUntil([&] { return !handler.events.empty() && handler.events.back() == "message 1/0"; }));
  worker->Join();
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(fake.WorkerStarts(), 1);
}

TEST_F(FakeToolkitTest, ControlOperationsOffTheUserInterfaceThreadFail) {
  // The plain macro catches failures of the current thread only, so this needs the all-threads
  // form. The worker is a local of the braced statement, so its lifetime lies inside the stretch
  // in which failures are caught.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        WorkerThread worker([&] { fake.SetControlText(window, kLabel, "x"); });
      },
      "off the user-interface thread");
  EXPECT_EQ(fake.Text(window, kLabel), "Label");
}

class FakeMenuTest : public FakeToolkitTest {
 protected:
  // Builds File at bar position 0, with an item, a separator and the popup "More" at position 2,
  // and Board at position 1 with ids 300 to 302. The nested popup is filled only after it is
  // attached: later changes through its handle show in the menu that holds it.
  FakeMenuTest() {
    bar = fake.CreateMenuBar();
    file = fake.CreatePopupMenu();
    board = fake.CreatePopupMenu();
    nested = fake.CreatePopupMenu();
    fake.AppendMenuItem(file, 100, "&Open...");
    fake.AppendMenuSeparator(file);
    fake.AppendPopup(file, nested, "More");
    fake.AppendMenuItem(nested, 200, "Deep");
    for (int n = 0; n < 3; ++n) fake.AppendMenuItem(board, 300 + n, std::to_string(n));
    fake.AppendPopup(bar, file, "&File");
    fake.AppendPopup(bar, board, "&Board");
    fake.SetWindowMenu(window, bar);
  }
  MenuId bar, file, board, nested;
};

TEST_F(FakeMenuTest, ByIdOperationsReachNestedPopups) {
  fake.EnableMenuItemById(bar, 200, false);
  fake.CheckMenuItem(bar, 200, true);
  const std::optional<MenuItemState> deep = fake.MenuItem(window, 200);
  ASSERT_TRUE(deep.has_value());
  EXPECT_FALSE(deep->enabled);
  EXPECT_TRUE(deep->checked);
  EXPECT_EQ(fake.BarCaptions(window), (std::vector<std::string>{"&File", "&Board"}));
  EXPECT_TRUE(fake.PopupItems(window, 0)[1].separator);
}

TEST_F(FakeMenuTest, RadioCheckOutsideTheRangeClearsIt) {
  fake.CheckMenuRadioItem(bar, 300, 302, 301);
  EXPECT_EQ(fake.MenuItem(window, 301)->checked, true);
  fake.CheckMenuRadioItem(bar, 300, 302, 300);
  EXPECT_EQ(fake.MenuItem(window, 301)->checked, false);
  EXPECT_EQ(fake.MenuItem(window, 300)->checked, true);
  // An id outside the range matches no item, so the call clears the whole range and checks
  // nothing.
  fake.CheckMenuRadioItem(bar, 300, 302, 999);
  for (const MenuItemState& item : fake.PopupItems(window, 1)) EXPECT_FALSE(item.checked) << item.text;
}

TEST_F(FakeMenuTest, RemovingByPositionShiftsTheRest) {
  fake.RemoveMenuItemAt(board, 0);
  fake.RemoveMenuItemAt(board, 5);  // past the end: ignored, as by the real menus
  ASSERT_EQ(fake.GetMenuItemCount(board), 2);
  EXPECT_EQ(fake.PopupItems(window, 1)[0].id, 301);
  EXPECT_EQ(fake.GetSubMenu(bar, 1), board);
  EXPECT_EQ(fake.GetSubMenu(board, 0), kNoMenu);
}

TEST_F(FakeMenuTest, ChoosingOpensEachPopupOnTheWayFirst) {
  ASSERT_TRUE(fake.ChooseMenuItem(window, 200));
  // "More" is reported as position 2 because the separator takes position 1. Each popup is
  // announced before the command, from the bar inwards.
  EXPECT_EQ(handler.events, (std::vector<std::string>{"popup 0", "popup 2", "command 200"}));
}

TEST_F(FakeMenuTest, AGrayedItemOrPositionCannotBeChosen) {
  fake.EnableMenuItemAt(bar, 1, false);
  // With Board grayed on the bar the popup does not open at all, so neither attempt leaves an
  // event.
  EXPECT_FALSE(fake.ChooseMenuItem(window, 301));
  EXPECT_FALSE(fake.OpenPopup(window, 1));
  EXPECT_FALSE(fake.IsBarPositionEnabled(window, 1));
  fake.EnableMenuItemAt(bar, 1, true);
  // The popup grays its own items as it opens, as the board menu does.
  handler.onPopup = [&](MenuId popup) { fake.EnableMenuItemAt(popup, 1, false); };
  // The popup opens first and its handler grays 301 during that, so the choice is refused after
  // "popup 1" is recorded. The second "popup 1" belongs to choosing 302, which the handler leaves
  // enabled. An id found nowhere in the bar opens nothing.
  EXPECT_FALSE(fake.ChooseMenuItem(window, 301));
  EXPECT_FALSE(fake.MenuItems(board)[1].enabled);
  EXPECT_TRUE(fake.ChooseMenuItem(window, 302));
  EXPECT_EQ(handler.events, (std::vector<std::string>{"popup 1", "popup 1", "command 302"}));
  EXPECT_FALSE(fake.ChooseMenuItem(window, 999));
}

TEST_F(FakeMenuTest, AnUnknownMenuHandleFails) {
  EXPECT_NONFATAL_FAILURE(fake.AppendMenuItem(12345, 1, "x"), "unknown menu 12345");
}

class FakeBoxTest : public FakeToolkitTest {};

TEST_F(FakeBoxTest, ScriptedAnswersComeInOrderAndEveryBoxIsRecorded) {
  // Without a matcher the answer fits whatever text comes next.
  fake.ExpectBox(IDNO);
  fake.ExpectBox(testing::HasSubstr("backup"), IDYES);
  EXPECT_EQ(fake.MessageBox(window, "first?", BoxButtons::YesNoCancel, BoxIcon::Exclamation), IDNO);
  EXPECT_EQ(fake.MessageBox(window, "Do you want to backup", BoxButtons::YesNo, BoxIcon::Question), IDYES);
  EXPECT_EQ(fake.MessageBox(window, "note", BoxButtons::Ok, BoxIcon::None), IDOK) << "an OK box needs no script";
  const std::vector<RecordedBox> boxes = fake.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, "Do you want to backup");
  EXPECT_EQ(boxes[0].icon, BoxIcon::Exclamation);
  EXPECT_EQ(boxes[2].owner, window);
}

TEST_F(FakeBoxTest, ScriptingMistakesFail) {
  // Exactly one failure is allowed, so the inner comparison must hold: the unscripted question has
  // to answer IDCANCEL as well as fail.
  EXPECT_NONFATAL_FAILURE(
      EXPECT_EQ(fake.MessageBox(window, "Sure?", BoxButtons::YesNo, BoxIcon::Question), IDCANCEL),
      "unscripted question");
  // A plain string matches the whole text exactly. The mismatch must also use up this script: if
  // it stayed in the queue, it would answer the "Saved" box below with IDOK, and the complaint
  // about IDYES on a box with only an OK button would not come.
  fake.ExpectBox("Saved", IDOK);
  EXPECT_NONFATAL_FAILURE(fake.MessageBox(window, "Not saved", BoxButtons::Ok, BoxIcon::None),
                          "\"Not saved\" asked");
  fake.ExpectBox(IDYES);
  EXPECT_NONFATAL_FAILURE(fake.MessageBox(window, "Saved", BoxButtons::Ok, BoxIcon::None), "no button");
  // Unused answers are reported when the toolkit is destroyed, so it has to live and die inside
  // the statement being watched.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeToolkit leftover;
        leftover.ExpectBox(IDOK);
      },
      "never asked for");
}

TEST_F(FakeBoxTest, AWorkerMayAskAndTheBoxNamesItsThread) {
  fake.ExpectBox(IDOK);
  std::thread::id workerId;
  // Message boxes are open to other threads, unlike control operations. Recording a box wakes
  // PumpUntil just as a post does, and the worker's id is compared only after Join, so its write
  // is complete by then.
  auto worker = fake.StartWorker([&] {
    workerId = std::this_thread::get_id();
    fake.MessageBox(window, "Error", BoxButtons::Ok, BoxIcon::Stop);
  });
  EXPECT_TRUE(fake.PumpUntil([&] { return fake.BoxCount() == 1; }));
  worker->Join();
  EXPECT_EQ(fake.Boxes()[0].thread, workerId);
  EXPECT_FALSE(fake.Boxes()[0].onUiThread);
}

TEST_F(FakeBoxTest, FileDialogsAnswerFromTheScript) {
  fake.ExpectFileDialog("/tmp/a.con");
  fake.ExpectFileDialog(std::nullopt);
  FileDialogRequest request;
  request.title = "Select CON File";
  EXPECT_EQ(fake.FileDialog(request), "/tmp/a.con");
  EXPECT_EQ(fake.FileDialog(request), std::nullopt);
  // The request is recorded even when no answer is scripted, which makes three dialogs in all.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(fake.FileDialog(request), std::nullopt), "unscripted file dialog");
  EXPECT_EQ(fake.FileDialogs().size(), 3u);
}

class FakeModalTest : public FakeToolkitTest {};

TEST_F(FakeModalTest, TheScriptEndsTheDialogWhichIsThenDestroyed) {
  RecordingHandler modalHandler;
  // The click in the script leads to command 30, this hook ends the dialog with that id, and
  // RunModalLoop returns it. The window is looked up by template because the hook is set before
  // the dialog exists.
  modalHandler.onCommand = [&](int id) { fake.EndDialog(fake.WindowFor(kModalTemplate), id); };
  bool ownerEnabledDuringLoop = true;
  fake.OnModal(kModalTemplate, [&](FakeToolkit& f, WindowId modal) {
    ownerEnabledDuringLoop = f.IsWindowEnabled(window);
    EXPECT_FALSE(f.Click(window, kButton)) << "the owner is disabled under its modal dialog";
    EXPECT_TRUE(f.Click(modal, kButton));
  });
  const WindowId modal = fake.CreateDialogWindow(kModal, modalHandler, window);
  EXPECT_EQ(fake.RunModalLoop(modal), kButton);
  EXPECT_FALSE(ownerEnabledDuringLoop);
  EXPECT_TRUE(fake.IsWindowEnabled(window));
  EXPECT_TRUE(fake.IsDestroyed(modal));
  EXPECT_EQ(modalHandler.events, (std::vector<std::string>{"init", "command 30", "destroy"}));
  EXPECT_EQ(fake.WindowFor(kModalTemplate), kNoWindow);
}

TEST_F(FakeModalTest, WithoutAnEndingScriptTheLoopFailsWithCancel) {
  RecordingHandler modalHandler;
  const WindowId unscripted = fake.CreateDialogWindow(kModal, modalHandler, window);
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(fake.RunModalLoop(unscripted), IDCANCEL), "no modal script");
  // A script that returns without ending the dialog would leave nothing to finish the loop, so the
  // toolkit fails the test and returns IDCANCEL instead of hanging.
  fake.OnModal(kModalTemplate, [](FakeToolkit&, WindowId) {});
  const WindowId idle = fake.CreateDialogWindow(kModal, modalHandler, window);
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(fake.RunModalLoop(idle), IDCANCEL), "without ending it");
}

TEST_F(FakeModalTest, EndDialogOutsideALoopOnlyRecordsTheResult) {
  // Destroying the window is the modal loop's work after EndDialog; with no loop running, the
  // window stays alive and only the result is kept.
  fake.EndDialog(window, IDOK);
  EXPECT_EQ(fake.EndResult(window), IDOK);
  EXPECT_FALSE(fake.IsDestroyed(window));
}

TEST_F(FakeModalTest, DestroyingAWindowDestroysItsChildrenAfterIt) {
  RecordingHandler childHandler;
  // The second window uses an ordinary dialog template, not a child page: naming the parent at
  // creation is enough for it to go when the parent goes.
  const WindowId child = fake.CreateDialogWindow(kModal, childHandler, window);
  fake.DestroyWindow(window);
  EXPECT_TRUE(fake.IsDestroyed(child));
  EXPECT_EQ(childHandler.events.back(), "destroy");
  EXPECT_NONFATAL_FAILURE(fake.ShowControl(child, kButton, true), "destroyed window");
}

TEST_F(FakeToolkitTest, ExitProcessThrowsWithTheCode) {
  // The code is recorded before the exception leaves, so it can still be read after the throw.
  EXPECT_THROW(fake.ExitProcess(1), FakeProcessExit);
  EXPECT_EQ(fake.ExitCode(), 1);
}

}  // namespace
}  // namespace kelm::test
