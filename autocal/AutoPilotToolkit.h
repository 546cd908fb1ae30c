#pragma once
// The toolkit the programs make their wizard with, over the real one. While
// no automatic run is engaged it only passes every call on. While one is, it
// lets the run play the operator: the run hears of every window made (with
// its template, so it finds the check window), of every command or message a
// window's handler has dealt with, and it answers the boxes and file
// dialogs the wizard asks, instead of the technician.

#include <map>
#include <memory>
#include <mutex>

#include "common/toolkit/Toolkit.h"

namespace kelm::autocal {

// What the engaged run hears. AfterHandled, WindowCreated and
// WindowDestroyed come on the UI thread after the window's handler returned
// (for a creation: after its OnInitDialog); AnswerBox on whichever thread
// asked, so it must be thread-safe and must not call back into the toolkit
// other than to post.
class IPilotListener {
 public:
  virtual ~IPilotListener() = default;
  virtual void AfterHandled(WindowId window, unsigned msg, std::uintptr_t wParam) = 0;
  virtual void WindowCreated(WindowId window, int templateId) = 0;
  virtual void WindowDestroyed(WindowId window) = 0;
  virtual int AnswerBox(const std::string& text, BoxButtons buttons, BoxIcon icon) = 0;
  // The chosen path, or none for Cancel.
  virtual std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) = 0;
};

class AutoPilotToolkit final : public IToolkit {
 public:
  explicit AutoPilotToolkit(IToolkit& inner);
  ~AutoPilotToolkit() override;
  AutoPilotToolkit(const AutoPilotToolkit&) = delete;
  AutoPilotToolkit& operator=(const AutoPilotToolkit&) = delete;

  // UI thread. One run at a time; Disengage waits for a box being answered
  // on another thread.
  void Engage(IPilotListener& listener);
  void Disengage();
  bool Engaged() const;
  // The toolkit underneath, for what a run makes for itself.
  IToolkit& Inner() { return inner_; }

  // --- IToolkit: windows get a wrapped handler, boxes the run's answers ---
  WindowId CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                              WindowId parent) override;
  int RunModalLoop(WindowId window) override;
  void DestroyWindow(WindowId window) override;
  int MessageBox(WindowId owner, const std::string& text, BoxButtons buttons,
                 BoxIcon icon) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;

  // --- the rest passes straight on --------------------------------------
  void EndDialog(WindowId w, int result) override { inner_.EndDialog(w, result); }
  void ShowWindow(WindowId w, bool show) override { inner_.ShowWindow(w, show); }
  void SetWindowText(WindowId w, const std::string& c) override { inner_.SetWindowText(w, c); }
  void MoveWindow(WindowId w, int x, int y) override { inner_.MoveWindow(w, x, y); }
  Rect GetWindowRect(WindowId w) override { return inner_.GetWindowRect(w); }
  bool HasSystemMenu(WindowId w) override { return inner_.HasSystemMenu(w); }
  void AppendSystemMenuSeparator(WindowId w) override { inner_.AppendSystemMenuSeparator(w); }
  void AppendSystemMenuItem(WindowId w, unsigned id, const std::string& text) override {
    inner_.AppendSystemMenuItem(w, id, text);
  }
  void SetWindowIcon(WindowId w, int icon) override { inner_.SetWindowIcon(w, icon); }
  void ShowControl(WindowId w, int id, bool show) override { inner_.ShowControl(w, id, show); }
  void EnableControl(WindowId w, int id, bool enable) override {
    inner_.EnableControl(w, id, enable);
  }
  void SetControlText(WindowId w, int id, const std::string& text) override {
    inner_.SetControlText(w, id, text);
  }
  std::string GetControlText(WindowId w, int id) override { return inner_.GetControlText(w, id); }
  void SetCheck(WindowId w, int id, bool checked) override { inner_.SetCheck(w, id, checked); }
  bool GetCheck(WindowId w, int id) override { return inner_.GetCheck(w, id); }
  void SetRightAlign(WindowId w, int id, bool right) override { inner_.SetRightAlign(w, id, right); }
  void SetLabelAppearance(WindowId w, int id, const LabelAppearance& look) override {
    inner_.SetLabelAppearance(w, id, look);
  }
  void SetImage(WindowId w, int id, int bitmap) override { inner_.SetImage(w, id, bitmap); }
  void SetRange(WindowId w, int id, int minimum, int maximum, bool redraw) override {
    inner_.SetRange(w, id, minimum, maximum, redraw);
  }
  void SetPosition(WindowId w, int id, int position, bool redraw) override {
    inner_.SetPosition(w, id, position, redraw);
  }
  int GetPosition(WindowId w, int id) override { return inner_.GetPosition(w, id); }
  Rect GetControlRect(WindowId w, int id) override { return inner_.GetControlRect(w, id); }
  MenuId CreateMenuBar() override { return inner_.CreateMenuBar(); }
  MenuId CreatePopupMenu() override { return inner_.CreatePopupMenu(); }
  void AppendMenuItem(MenuId m, int id, const std::string& text) override {
    inner_.AppendMenuItem(m, id, text);
  }
  void AppendMenuSeparator(MenuId m) override { inner_.AppendMenuSeparator(m); }
  void AppendPopup(MenuId m, MenuId popup, const std::string& text) override {
    inner_.AppendPopup(m, popup, text);
  }
  void RemoveMenuItemAt(MenuId m, int position) override { inner_.RemoveMenuItemAt(m, position); }
  int GetMenuItemCount(MenuId m) override { return inner_.GetMenuItemCount(m); }
  MenuId GetSubMenu(MenuId m, int position) override { return inner_.GetSubMenu(m, position); }
  void SetWindowMenu(WindowId w, MenuId bar) override { inner_.SetWindowMenu(w, bar); }
  MenuId GetWindowMenu(WindowId w) override { return inner_.GetWindowMenu(w); }
  void EnableMenuItemAt(MenuId m, int position, bool enable) override {
    inner_.EnableMenuItemAt(m, position, enable);
  }
  void EnableMenuItemById(MenuId m, int id, bool enable) override {
    inner_.EnableMenuItemById(m, id, enable);
  }
  void CheckMenuRadioItem(MenuId m, int first, int last, int check) override {
    inner_.CheckMenuRadioItem(m, first, last, check);
  }
  void CheckMenuItem(MenuId m, int id, bool checked) override { inner_.CheckMenuItem(m, id, checked); }
  void DrawMenuBar(WindowId w) override { inner_.DrawMenuBar(w); }
  void PostMessage(WindowId w, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    inner_.PostMessage(w, msg, wParam, lParam);
  }
  std::intptr_t SendMessage(WindowId w, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam) override {
    return inner_.SendMessage(w, msg, wParam, lParam);
  }
  std::unique_ptr<WorkerThread> StartWorker(std::function<void()> body) override {
    return inner_.StartWorker(std::move(body));
  }
  void BeginWaitCursor() override { inner_.BeginWaitCursor(); }
  void EndWaitCursor() override { inner_.EndWaitCursor(); }
  Colour GetSystemColour(SystemColour which) override { return inner_.GetSystemColour(which); }
  int GetDefaultFontHeight() override { return inner_.GetDefaultFontHeight(); }
  void ExitProcess(int code) override { inner_.ExitProcess(code); }

 private:
  class Relay;
  friend class Relay;
  // The engaged listener, or null (UI thread only).
  IPilotListener* Listener() const { return uiListener_; }
  // Relays of windows that are gone and not in a call: freed.
  void Sweep();

  IToolkit& inner_;
  std::map<int, std::unique_ptr<Relay>> relays_;  // by creation, not by window id
  int nextRelay_ = 0;
  IPilotListener* uiListener_ = nullptr;
  // Boxes may be asked on any thread: they see the listener under this.
  mutable std::mutex boxMutex_;
  IPilotListener* boxListener_ = nullptr;
};

}  // namespace kelm::autocal
