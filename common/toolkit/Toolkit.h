#pragma once
// The toolkit operations the wizards are written against. Every screen effect
// of either program is one call here, so the wizard logic runs unchanged on
// the Qt widgets and on the recording fake that the tests drive.
//
// Windows and menus are plain integer handles; controls are addressed by the
// numeric ids of their dialog template. Everything runs on the user-interface
// thread except PostMessage and MessageBox, which any thread may call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Messages.h"

namespace kelm {

using WindowId = int;  // 0 = none
using MenuId = int;    // 0 = none
inline constexpr WindowId kNoWindow = 0;
inline constexpr MenuId kNoMenu = 0;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Receives what happens to one window. Every handler runs on the UI thread.
class IWindowHandler {
 public:
  virtual ~IWindowHandler() = default;
  // The window and its controls exist; the handler may now set them up.
  virtual bool OnInitDialog(WindowId self) = 0;
  // A button click, a menu item or a posted/sent WM_COMMAND. Escape and the
  // close box arrive as IDCANCEL. Returns whether the command was handled.
  virtual bool OnCommand(int id) = 0;
  // Any other message (WM_USER range); the result goes back to SendMessage.
  virtual std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)msg, (void)wParam, (void)lParam;
    return 0;
  }
  virtual void OnSysCommand(unsigned id) { (void)id; }
  virtual void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) {
    (void)popup, (void)position, (void)systemMenu;
  }
  // A scroll bar or slider was moved: one notification per step (line,
  // page, thumb tracked or let go), then SB_ENDSCROLL once the operator's
  // action is over. `position` is where the operator put the thumb (for
  // SB_THUMBTRACK and SB_THUMBPOSITION); a handler that places the thumb
  // itself with SetPosition has the last word.
  virtual void OnHScroll(int controlId, int code, int position) {
    (void)controlId, (void)code, (void)position;
  }
  virtual void OnVScroll(int controlId, int code, int position) {
    (void)controlId, (void)code, (void)position;
  }
  // The window is about to go; its controls can still be read.
  virtual void OnDestroy() {}
};

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxIcon { None, Exclamation, Information, Question, Stop };

// Whether a box with these buttons can give that answer.
constexpr bool AnswerFits(BoxButtons buttons, int answer) {
  switch (buttons) {
    case BoxButtons::Ok:
      return answer == IDOK;
    case BoxButtons::OkCancel:
      return answer == IDOK || answer == IDCANCEL;
    case BoxButtons::YesNo:
      return answer == IDYES || answer == IDNO;
    case BoxButtons::YesNoCancel:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
  }
  return false;
}

// How a CColorLabel wants its text drawn.
struct LabelAppearance {
  Colour textColour = kBlack;
  Colour background = 0;
  int fontHeight = -11;  // negative character height in logical units
  int fontWeight = 400;  // 400 normal, 700 bold
  bool operator==(const LabelAppearance&) const = default;
};

enum class SystemColour { WindowText, ButtonFace };

struct FileDialogRequest {
  bool open = true;  // open or save
  std::string title;
  std::string filter;  // "Con Files (*.con)|*.con|All Files (*.*)|*.*||"
  std::string defaultExtension;
  std::string initialName;
  int maxPathLength = 259;
  bool fileMustExist = false;
  bool pathMustExist = false;
  bool overwritePrompt = false;
  bool showReadOnly = false;  // read-only check box, shown checked
};

// A worker thread that is always joined: the owner cannot outlive it.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> body) : thread_(std::move(body)) {}
  ~WorkerThread() { Join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

class IToolkit {
 public:
  virtual ~IToolkit() = default;

  // --- windows -----------------------------------------------------------
  // Builds the window and its controls from the template, then calls the
  // handler's OnInitDialog. A parent makes the window owned (or a child page
  // with the kChild style).
  virtual WindowId CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                                      WindowId parent) = 0;
  // Runs the window modally until EndDialog; destroys it and returns the result.
  virtual int RunModalLoop(WindowId window) = 0;
  virtual void EndDialog(WindowId window, int result) = 0;
  // Calls OnDestroy, then removes the window and its child windows.
  virtual void DestroyWindow(WindowId window) = 0;
  virtual void ShowWindow(WindowId window, bool show) = 0;
  virtual void SetWindowText(WindowId window, const std::string& caption) = 0;
  // Moves without resizing: screen coordinates for top-level windows, the
  // parent's client coordinates for child pages.
  virtual void MoveWindow(WindowId window, int x, int y) = 0;
  // The normal (restored) rectangle, in the coordinates MoveWindow takes.
  virtual Rect GetWindowRect(WindowId window) = 0;
  virtual bool HasSystemMenu(WindowId window) = 0;
  virtual void AppendSystemMenuSeparator(WindowId window) = 0;
  virtual void AppendSystemMenuItem(WindowId window, unsigned id, const std::string& text) = 0;
  virtual void SetWindowIcon(WindowId window, int iconResource) = 0;

  // --- controls ----------------------------------------------------------
  virtual void ShowControl(WindowId window, int id, bool show) = 0;
  virtual void EnableControl(WindowId window, int id, bool enable) = 0;
  virtual void SetControlText(WindowId window, int id, const std::string& text) = 0;
  virtual std::string GetControlText(WindowId window, int id) = 0;
  virtual void SetCheck(WindowId window, int id, bool checked) = 0;
  virtual bool GetCheck(WindowId window, int id) = 0;
  virtual void SetRightAlign(WindowId window, int id, bool right) = 0;
  virtual void SetLabelAppearance(WindowId window, int id, const LabelAppearance& look) = 0;
  virtual void SetImage(WindowId window, int id, int bitmapResource) = 0;
  // Sliders and scroll bars.
  virtual void SetRange(WindowId window, int id, int minimum, int maximum, bool redraw) = 0;
  virtual void SetPosition(WindowId window, int id, int position, bool redraw) = 0;
  virtual int GetPosition(WindowId window, int id) = 0;
  // A control's rectangle in its window's client coordinates.
  virtual Rect GetControlRect(WindowId window, int id) = 0;

  // --- menus -------------------------------------------------------------
  // Operations "by id" search the menu and all popups below it.
  virtual MenuId CreateMenuBar() = 0;
  virtual MenuId CreatePopupMenu() = 0;
  virtual void AppendMenuItem(MenuId menu, int id, const std::string& text) = 0;
  virtual void AppendMenuSeparator(MenuId menu) = 0;
  virtual void AppendPopup(MenuId menu, MenuId popup, const std::string& text) = 0;
  virtual void RemoveMenuItemAt(MenuId menu, int position) = 0;
  virtual int GetMenuItemCount(MenuId menu) = 0;
  virtual MenuId GetSubMenu(MenuId menu, int position) = 0;
  // From here the window owns the bar and everything in it.
  virtual void SetWindowMenu(WindowId window, MenuId bar) = 0;
  virtual MenuId GetWindowMenu(WindowId window) = 0;
  virtual void EnableMenuItemAt(MenuId menu, int position, bool enable) = 0;
  virtual void EnableMenuItemById(MenuId menu, int id, bool enable) = 0;
  // Radio-checks checkId among the items firstId..lastId; a checkId outside
  // the range clears them all.
  virtual void CheckMenuRadioItem(MenuId menu, int firstId, int lastId, int checkId) = 0;
  virtual void CheckMenuItem(MenuId menu, int id, bool checked) = 0;
  virtual void DrawMenuBar(WindowId window) = 0;

  // --- messages and threads ---------------------------------------------
  // Any thread. Delivered later on the UI thread, in order.
  virtual void PostMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;
  // UI thread only: handled before it returns.
  virtual std::intptr_t SendMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) = 0;
  virtual std::unique_ptr<WorkerThread> StartWorker(std::function<void()> body) = 0;

  // --- boxes and dialogs --------------------------------------------------
  // Any thread: a box asked for on a worker is shown by the UI thread while
  // the worker waits. Returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(WindowId owner, const std::string& text, BoxButtons buttons,
                         BoxIcon icon) = 0;
  // The chosen path, or nothing when the operator cancelled.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // --- look and process --------------------------------------------------
  virtual Colour GetSystemColour(SystemColour which) = 0;
  // Character height of the stock GUI font, negative as in a font description.
  virtual int GetDefaultFontHeight() = 0;
  // Ends the program with the code. The real toolkit does not return; a
  // fake may, so callers return straight after it.
  virtual void ExitProcess(int code) = 0;
};

// Holds the wait cursor for a scope.
class WaitCursor {
 public:
  explicit WaitCursor(IToolkit& toolkit) : toolkit_(toolkit) { toolkit_.BeginWaitCursor(); }
  ~WaitCursor() { toolkit_.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  IToolkit& toolkit_;
};

}  // namespace kelm
