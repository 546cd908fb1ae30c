#pragma once
// The recording toolkit the wizard tests run against. It builds every window's
// controls from the dialog template, records what the program does to them,
// plays the operator (clicks, menu choices, scrolling, boxes answered from a
// script) and delivers posted messages only when the test pumps them.
//
// The thread that constructs it is the user-interface thread. Every misuse a
// real toolkit would silently swallow or crash on (an id the template lacks,
// a destroyed window, a control operation from a worker thread, an unscripted
// question) is reported as a test failure.

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/toolkit/Toolkit.h"
#include "common/toolkit/ControlModel.h"
#include "common/toolkit/MenuTree.h"

namespace kelm::test {

using kelm::ControlState;
using kelm::MenuItemState;

// Thrown by FakeToolkit::ExitProcess, which the real toolkit never returns from.
struct FakeProcessExit {
  int code;
};

struct RecordedBox {
  WindowId owner = kNoWindow;
  std::string text{};
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::None;
  std::thread::id thread;
  bool onUiThread = true;
  int answer = IDOK;
};

struct RecordedMessage {
  WindowId window;
  unsigned msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

class FakeToolkit : public IToolkit {
 public:
  using ModalScript = std::function<void(FakeToolkit&, WindowId)>;
  using TextMatcher = testing::Matcher<const std::string&>;

  // Pixels per dialog unit come from an 8-point font 6 pixels wide, 13 high.
  static constexpr int kCharWidth = kModelCharWidth;
  static constexpr int kCharHeight = kModelCharHeight;
  // How long PumpUntil waits for other threads before it fails the test.
  static constexpr std::chrono::seconds kPumpSafetyLimit{20};

  FakeToolkit();
  ~FakeToolkit() override;
  FakeToolkit(const FakeToolkit&) = delete;
  FakeToolkit& operator=(const FakeToolkit&) = delete;

  // --- IToolkit ----------------------------------------------------------
  WindowId CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                              WindowId parent) override;
  int RunModalLoop(WindowId window) override;
  void EndDialog(WindowId window, int result) override;
  void DestroyWindow(WindowId window) override;
  void ShowWindow(WindowId window, bool show) override;
  void SetWindowText(WindowId window, const std::string& caption) override;
  void MoveWindow(WindowId window, int x, int y) override;
  Rect GetWindowRect(WindowId window) override;
  bool HasSystemMenu(WindowId window) override;
  void AppendSystemMenuSeparator(WindowId window) override;
  void AppendSystemMenuItem(WindowId window, unsigned id, const std::string& text) override;
  void SetWindowIcon(WindowId window, int iconResource) override;

  void ShowControl(WindowId window, int id, bool show) override;
  void EnableControl(WindowId window, int id, bool enable) override;
  void SetControlText(WindowId window, int id, const std::string& text) override;
  std::string GetControlText(WindowId window, int id) override;
  void SetCheck(WindowId window, int id, bool checked) override;
  bool GetCheck(WindowId window, int id) override;
  void SetRightAlign(WindowId window, int id, bool right) override;
  void SetLabelAppearance(WindowId window, int id, const LabelAppearance& look) override;
  void SetImage(WindowId window, int id, int bitmapResource) override;
  void SetRange(WindowId window, int id, int minimum, int maximum, bool redraw) override;
  void SetPosition(WindowId window, int id, int position, bool redraw) override;
  int GetPosition(WindowId window, int id) override;
  Rect GetControlRect(WindowId window, int id) override;

  MenuId CreateMenuBar() override;
  MenuId CreatePopupMenu() override;
  void AppendMenuItem(MenuId menu, int id, const std::string& text) override;
  void AppendMenuSeparator(MenuId menu) override;
  void AppendPopup(MenuId menu, MenuId popup, const std::string& text) override;
  void RemoveMenuItemAt(MenuId menu, int position) override;
  int GetMenuItemCount(MenuId menu) override;
  MenuId GetSubMenu(MenuId menu, int position) override;
  void SetWindowMenu(WindowId window, MenuId bar) override;
  MenuId GetWindowMenu(WindowId window) override;
  void EnableMenuItemAt(MenuId menu, int position, bool enable) override;
  void EnableMenuItemById(MenuId menu, int id, bool enable) override;
  void CheckMenuRadioItem(MenuId menu, int firstId, int lastId, int checkId) override;
  void CheckMenuItem(MenuId menu, int id, bool checked) override;
  void DrawMenuBar(WindowId window) override;

  void PostMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::intptr_t SendMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  std::unique_ptr<WorkerThread> StartWorker(std::function<void()> body) override;

  int MessageBox(WindowId owner, const std::string& text, BoxButtons buttons,
                 BoxIcon icon) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  Colour GetSystemColour(SystemColour which) override;
  int GetDefaultFontHeight() override { return -11; }
  // Records the code and throws FakeProcessExit.
  [[noreturn]] void ExitProcess(int code) override;

  // --- scripting ---------------------------------------------------------
  // Runs inside RunModalLoop for every window of the template; it normally
  // clicks and so ends the dialog.
  void OnModal(int templateId, ModalScript script);
  // Answers for the next boxes, in order. Unscripted OK and OK/Cancel boxes
  // answer IDOK; an unscripted question fails the test and answers IDCANCEL.
  void ExpectBox(int answer);
  void ExpectBox(TextMatcher text, int answer);
  // Answers the questions that no script answers, for tests that cannot
  // know in advance which boxes come (it runs on the asking thread).
  void AnswerQuestions(std::function<int(const std::string& text)> answer);
  // Answers for the next file dialogs, in order: a path, or none for Cancel.
  void ExpectFileDialog(std::optional<std::string> answer);
  void SetSystemColour(SystemColour which, Colour colour);
  // Runs after every SetPosition of the program with the position the
  // control then holds: a test follows a progress bar through each value,
  // or acts at one, however many posts a pump delivers.
  void OnPositionSet(std::function<void(WindowId window, int id, int position)> hook);

  // --- the operator ------------------------------------------------------
  // Each returns false and does nothing when the operator could not do it;
  // naming a destroyed window or an id the template lacks also fails the test.
  // A click needs a visible, enabled control in a visible, enabled window.
  bool Click(WindowId window, int id);
  // Opens the popups on the way to the item (each gets OnInitMenuPopup), then
  // chooses it if it and every popup above it are enabled.
  bool ChooseMenuItem(WindowId window, int id);
  bool OpenPopup(WindowId window, int barPosition);
  // One notification of a slider or scroll bar, the thumb put at `position`
  // first (clamped to the range).
  bool Scroll(WindowId window, int id, int code, int position);
  // What a scroll bar sends for one action of the operator, SB_ENDSCROLL
  // last: a click on an arrow (a line up or down), a click in the trough
  // above or below the thumb (a page), the thumb dragged to `position` and
  // let go there. Line and page steps leave the thumb to the handler.
  bool ClickScrollArrow(WindowId window, int id, bool up);
  bool ClickScrollTrough(WindowId window, int id, bool up);
  bool DragScrollThumb(WindowId window, int id, int position);
  bool PressEscape(WindowId window);
  bool Close(WindowId window);
  bool SystemCommand(WindowId window, unsigned id);

  // Delivers everything posted, including what the handlers post meanwhile,
  // until the queue is empty; returns how many messages were delivered.
  int PumpMessages();
  // Delivers posts as they come until done() holds; fails the test when
  // kPumpSafetyLimit passes first.
  bool PumpUntil(const std::function<bool()>& done);
  // Messages posted and not yet delivered.
  std::vector<RecordedMessage> PendingMessages() const;

  // --- what the program did ----------------------------------------------
  const ControlState& Control(WindowId window, int id) const;
  bool IsVisible(WindowId window, int id) const { return Control(window, id).visible; }
  bool IsEnabled(WindowId window, int id) const { return Control(window, id).enabled; }
  const std::string& Text(WindowId window, int id) const { return Control(window, id).text; }
  bool IsChecked(WindowId window, int id) const { return Control(window, id).checked; }
  bool IsRightAligned(WindowId window, int id) const { return Control(window, id).rightAligned; }
  std::optional<LabelAppearance> Appearance(WindowId window, int id) const {
    return Control(window, id).appearance;
  }
  int Image(WindowId window, int id) const { return Control(window, id).image; }
  std::pair<int, int> Range(WindowId window, int id) const {
    const ControlState& c = Control(window, id);
    return {c.minimum, c.maximum};
  }
  int Position(WindowId window, int id) const { return Control(window, id).position; }
  // A table's rows as the window shows them, the headings first, one string
  // per cell.
  std::vector<std::vector<std::string>> TableRows(WindowId window, int id) const;

  const std::string& Caption(WindowId window) const;
  bool IsWindowVisible(WindowId window) const;
  // Where MoveWindow put it (also once destroyed), at its template's size.
  Rect WindowRect(WindowId window) const;
  // False while a modal dialog runs over it, and once destroyed.
  bool IsWindowEnabled(WindowId window) const;
  int Icon(WindowId window) const;
  std::vector<MenuItemState> SystemMenu(WindowId window) const;
  WindowId Parent(WindowId window) const;
  bool IsEnded(WindowId window) const;
  std::optional<int> EndResult(WindowId window) const;
  bool IsDestroyed(WindowId window) const;
  // The live window built from the template (the latest, if several); none if none.
  WindowId WindowFor(int templateId) const;

  std::vector<std::string> BarCaptions(WindowId window) const;
  std::vector<MenuItemState> PopupItems(WindowId window, int barPosition) const;
  std::vector<MenuItemState> MenuItems(MenuId menu) const;
  bool IsBarPositionEnabled(WindowId window, int barPosition) const;
  // The item with the id anywhere in the window's bar.
  std::optional<MenuItemState> MenuItem(WindowId window, int id) const;
  int DrawMenuBarCount(WindowId window) const;

  std::vector<RecordedBox> Boxes() const;
  std::size_t BoxCount() const;
  std::vector<FileDialogRequest> FileDialogs() const { return fileDialogs_; }
  int WaitCursorDepth() const { return waitCursorDepth_; }
  int WaitCursorCount() const { return waitCursorCount_; }
  int WorkerStarts() const { return workerStarts_; }
  std::optional<int> ExitCode() const { return exitCode_; }

 private:
  struct Window {
    WindowId id;
    const DialogTemplate* tmpl;
    IWindowHandler* handler;
    WindowId parent;
    std::string caption{};
    bool visible = true;
    int x = 0, y = 0;
    int icon = 0;
    std::vector<MenuItemState> systemMenu{};
    MenuId menuBar = kNoMenu;
    int drawMenuBarCount = 0;
    std::optional<int> result{};  // set by EndDialog
    bool inModalLoop = false;
    bool destroyed = false;
    std::map<int, ControlState> controls{};
  };
  std::function<int(const std::string&)> questionAnswer_;
  std::function<void(WindowId, int, int)> positionHook_;
  struct BoxScript {
    std::optional<TextMatcher> text;
    int answer;
  };

  bool OnUiThread(const char* operation) const;
  std::string Describe(const Window& w) const;
  Window* LiveWindow(WindowId window, const char* operation);
  const Window* Recorded(WindowId window) const;
  ControlState* LiveControl(WindowId window, int id, const char* operation);
  // What the operator can scroll.
  ControlState* SliderOrScrollBar(WindowId window, int id, const char* operation);
  // What the program gives a range and a position: those and progress bars.
  ControlState* RangedControl(WindowId window, int id, const char* operation);
  ControlState* CheckableControl(WindowId window, int id, const char* operation);
  bool KnownMenu(MenuId menu, const char* operation) const;
  WindowId TopLevel(WindowId window) const;
  // The window and control the operator can reach, or null.
  Window* OperableWindow(WindowId window);
  ControlState* OperableControl(WindowId window, int id, const char* operation);
  void CheckRadioGroup(Window& w, int id);
  // The notification, then SB_ENDSCROLL where the thumb is then.
  bool ScrollAndEnd(WindowId window, int id, int code, int position);
  std::intptr_t Deliver(WindowId window, unsigned msg, std::uintptr_t wParam,
                        std::intptr_t lParam);
  std::optional<RecordedMessage> PopMessage();

  const std::thread::id uiThread_;
  std::map<WindowId, Window> windows_;
  WindowId nextWindow_ = 1;
  MenuTree menus_;
  std::map<int, ModalScript> modalScripts_;
  std::map<SystemColour, Colour> colours_;

  // What other threads reach: the message queue and the boxes.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t events_ = 0;  // posts and boxes so far, for PumpUntil
  std::deque<RecordedMessage> queue_;
  std::deque<BoxScript> boxScripts_;
  std::vector<RecordedBox> boxes_;

  std::deque<std::optional<std::string>> fileAnswers_;
  std::vector<FileDialogRequest> fileDialogs_;
  int waitCursorDepth_ = 0;
  int waitCursorCount_ = 0;
  std::atomic<int> workerStarts_{0};
  std::optional<int> exitCode_;
};

}  // namespace kelm::test
