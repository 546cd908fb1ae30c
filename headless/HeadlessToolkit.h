#pragma once
// The toolkit of a run without a window (`trimin --auto`): windows, controls
// and menus are data built from the templates, posted messages wait in a
// queue that any thread may fill, a modal loop delivers them until its
// window is ended, workers are threads. Boxes and file dialogs are answered
// by a policy and written to a stream, so that the log of a run shows every
// question the program asked and what it was told.
//
// The thread that constructs it is the user-interface thread; as on the real
// toolkit, only PostMessage and MessageBox may be called from others.

#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit/ControlModel.h"
#include "common/toolkit/MenuTree.h"
#include "common/toolkit/Toolkit.h"

namespace kelm {

using BoxPolicy = std::function<int(const std::string& text, BoxButtons buttons, BoxIcon icon)>;
using FileDialogPolicy = std::function<std::optional<std::string>(const FileDialogRequest& request)>;

// With nobody there to answer, the cautious answer: OK to a notice, and to
// every question the one that changes nothing (No, Cancel).
int CautiousAnswer(const std::string& text, BoxButtons buttons, BoxIcon icon);

// A box's answer by its button's name ("Yes"); "?" for no button.
const char* AnswerName(int answer);
// A box's lines on one line of a log.
std::string OneLine(const std::string& text);

// Where the toolkit tells each box and file dialog it answered; on any
// thread, one at a time.
class IAnswerLog {
 public:
  virtual ~IAnswerLog() = default;
  virtual void BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon icon, int answer) = 0;
  // `path` none: cancelled.
  virtual void FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) = 0;
};

// The log as lines for a person: "Trimin: <text> [Yes]".
class TextAnswerLog final : public IAnswerLog {
 public:
  TextAnswerLog(std::string programName, std::ostream& out) : programName_(std::move(programName)), out_(out) {}
  void BoxAnswered(const std::string& text, BoxButtons buttons, BoxIcon icon, int answer) override;
  void FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) override;

 private:
  void Write(const std::string& line);
  const std::string programName_;
  std::ostream& out_;
};

class HeadlessToolkit final : public IToolkit {
 public:
  // `programName` starts every line written for a box ("Trimin: ...").
  HeadlessToolkit(std::string programName, std::ostream& out);
  explicit HeadlessToolkit(IAnswerLog& log);
  ~HeadlessToolkit() override;
  HeadlessToolkit(const HeadlessToolkit&) = delete;
  HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;

  // Runs on the asking thread, one box at a time; an answer the box has no
  // button for counts as the cautious one.
  void SetBoxPolicy(BoxPolicy policy);
  // Default: every file dialog cancelled.
  void SetFileDialogPolicy(FileDialogPolicy policy);

  // Delivers what is posted, and what the handlers post meanwhile, until
  // nothing is left; the number delivered. For a window that sets itself up
  // by posting (a wizard opening its board) before anything runs a loop.
  int DeliverPosted();

  // --- what the program did, for its callers and tests --------------------
  // Null for a window or control that does not exist (any more).
  const ControlState* Control(WindowId window, int id) const;
  bool IsWindowVisible(WindowId window) const;
  // The live window built from the template (the latest, if several).
  WindowId WindowFor(int templateId) const;
  const MenuTree& Menus() const { return menus_; }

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
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}

  Colour GetSystemColour(SystemColour which) override;
  int GetDefaultFontHeight() override { return -11; }
  // Flushes the standard streams, then std::exit.
  [[noreturn]] void ExitProcess(int code) override;

 private:
  struct Window {
    const DialogTemplate* tmpl;
    IWindowHandler* handler;
    WindowId parent;
    std::string caption;
    bool visible;
    int x = 0, y = 0;
    std::vector<MenuItemState> systemMenu{};
    MenuId menuBar = kNoMenu;
    std::optional<int> result{};  // set by EndDialog
    std::map<int, ControlState> controls{};
  };
  struct Message {
    WindowId window;
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };

  Window* Live(WindowId window);
  const Window* Live(WindowId window) const;
  ControlState* LiveControl(WindowId window, int id);
  ControlState* Ranged(WindowId window, int id);
  bool KnownMenu(MenuId menu) const { return menus_.Exists(menu); }
  Message WaitMessage();
  std::optional<Message> PopMessage();
  std::intptr_t Deliver(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

  std::unique_ptr<TextAnswerLog> ownLog_;  // for a toolkit made with a stream
  IAnswerLog& log_;
  std::map<WindowId, Window> windows_;
  WindowId nextWindow_ = 1;
  MenuTree menus_;

  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<Message> queue_;

  // Boxes come from any thread: one at a time, each line written whole.
  std::mutex boxMutex_;
  BoxPolicy boxPolicy_;
  FileDialogPolicy fileDialogPolicy_;
};

}  // namespace kelm
