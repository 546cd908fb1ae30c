#pragma once
// The toolkit operations on Qt 6 Widgets. Construct it on the UI thread once
// the QApplication exists; it lives as long as the windows it makes.
//
// Windows are TemplateWindows addressed by handle; a handle is never reused,
// so whatever still arrives for a destroyed window (a post, a late signal) is
// dropped. Posted messages go through one queue object on the UI thread and
// keep their order. Boxes asked for on workers are shown through BoxRelay.

#include <QKeySequence>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <map>
#include <set>
#include <vector>

#include "common/toolkit/Toolkit.h"
#include "gui/BoxRelay.h"
#include "gui/ControlFactory.h"
#include "gui/QtMenuTree.h"
#include "gui/TemplateWindow.h"

namespace kelm {

class QtToolkit : public IToolkit {
 public:
  QtToolkit();
  // Windows still open are deleted without their handlers hearing of it:
  // the handlers may be gone already. Workers must have been joined.
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  // --- beyond the seam, for the programs' main() and for tests ------------
  // Where bitmaps and icons come from, by resource number, loaded once
  // each; and what each shows, in words.
  void SetImageProvider(ImageSource provider, ImageNames names = {});
  // The key sequence sends the command to the window, as a hidden button
  // with that id would (the debug switch on Ctrl+Shift+D).
  void AddShortcut(WindowId window, const QKeySequence& keys, int commandId);
  // The live window of a handle, or null.
  TemplateWindow* Window(WindowId window) const;
  // The UI is closing: boxes asked for on workers no longer wait. Also run
  // by the destructor, by ExitProcess and when the application quits.
  void Shutdown();
  // The program has been told to end (a signal): every box and file dialog
  // open now is dismissed, and later ones are dismissed at once, so that the
  // exit path runs to its end with nobody there to answer. Every modal window
  // gets IDCANCEL, as from its close box: the innermost first, each outer one
  // once the loop inside it has returned, and one run later at its start. So
  // a window ends as its own Cancel ends it (its worker stopped) before the
  // window under it (the wizard, last) takes its exit path.
  void EndSession();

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
  int GetDefaultFontHeight() override;
  // Flushes the standard streams and ends the process with std::exit; the
  // windows go with the process, their handlers are not called.
  [[noreturn]] void ExitProcess(int code) override;

 private:
  class MessageQueue;
  struct Entry {
    QPointer<TemplateWindow> widget;
    IWindowHandler* handler;
    WindowId parent;
    bool destroying = false;  // OnDestroy runs: controls readable, no events
  };

  IWindowHandler* Handler(WindowId window) const;
  QWidget* Control(WindowId window, int id) const;
  void Connect(TemplateWindow* widget);
  QPixmap Image(int resource);
  int ShowBox(WindowId owner, const std::string& text, BoxButtons buttons, BoxIcon icon);
  std::intptr_t Deliver(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
  // While the session ends: IDCANCEL, later, to whichever modal window is
  // innermost by then, unless it had one already.
  void CancelInnermostModal();

  std::map<WindowId, Entry> windows_;
  WindowId nextWindow_ = 1;
  QtMenuTree menus_;
  ImageSource provider_;
  ImageNames imageNames_;
  std::map<int, QPixmap> images_;
  int waitCursorDepth_ = 0;
  bool ending_ = false;
  std::vector<WindowId> modal_;  // windows in RunModalLoop, innermost last
  std::set<WindowId> cancelled_;  // handles are never reused
  BoxRelay boxes_;
  std::unique_ptr<MessageQueue> queue_;
  QMetaObject::Connection quitConnection_;
};

}  // namespace kelm
