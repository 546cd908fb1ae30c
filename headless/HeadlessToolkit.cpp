/*
 * Stands in for a windowing system without a display: windows, controls and menus are plain state
 * that handlers change and others can read back. Posted messages go through a locked queue, from
 * which RunModalLoop or DeliverPosted hands them to the window's handler. Message boxes and file
 * dialogs are answered by a policy and logged instead of waiting for a person. The queue and the
 * policies have a mutex each, but windows and menus are touched without one, so those calls belong
 * on the thread that delivers the messages.
 */
#include "headless/HeadlessToolkit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>

namespace kelm {

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
  }
  // Also the answer for numbers that are not in the list, so the log still gets a line.
  return "?";
}

// Keeps one answer on one line of the log. The characters are replaced one for one, so a CR LF
// pair becomes two spaces.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

// Flushed line by line, so what was answered is already out if the program ends abruptly
// afterwards.
void TextAnswerLog::Write(const std::string& line) {
  out_ << programName_ << ": " << line << '\n';
  out_.flush();
}

// Text "Save\nnow?" answered IDNO is logged as "Save now? [No]" after the program's name.
void TextAnswerLog::BoxAnswered(const std::string& text, BoxButtons, BoxIcon, int answer) {
  Write(OneLine(text) + " [" + AnswerName(answer) + "]");
}

void TextAnswerLog::FileDialogAnswered(const FileDialogRequest& request, const std::optional<std::string>& path) {
  Write(OneLine(request.title) + ": " + (path ? *path : std::string("[Cancel]")));
}

// Picks the answer that commits to the least: No where there is no Cancel, Cancel where there is
// one, and OK where nothing else can be pressed. It is both the default policy and the fallback
// for answers that do not fit.
int CautiousAnswer(const std::string& /*text*/, BoxButtons buttons, BoxIcon /*icon*/) {
  switch (buttons) {
    case BoxButtons::Ok:
      return IDOK;
    case BoxButtons::YesNo:
      return IDNO;
    case BoxButtons::OkCancel:
    case BoxButtons::YesNoCancel:
      return IDCANCEL;
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return IDCANCEL;
}

// log_ is bound to the object ownLog_ holds, so ownLog_ must be declared before log_ in the class:
// members are built in that order.
HeadlessToolkit::HeadlessToolkit(std::string programName, std::ostream& out)
    : ownLog_(std::make_unique<TextAnswerLog>(std::move(programName), out)), log_(*ownLog_),
      boxPolicy_(CautiousAnswer) {}

// ownLog_ stays empty here. The log belongs to the caller and has to outlive the toolkit.
HeadlessToolkit::HeadlessToolkit(IAnswerLog& log) : log_(log), boxPolicy_(CautiousAnswer) {}

HeadlessToolkit::~HeadlessToolkit() = default;

void HeadlessToolkit::SetBoxPolicy(BoxPolicy policy) {
  std::lock_guard lock(boxMutex_);
  // An empty policy brings the default back, so MessageBox can call boxPolicy_ without testing it.
  boxPolicy_ = policy ? std::move(policy) : BoxPolicy(CautiousAnswer);
}

void HeadlessToolkit::SetFileDialogPolicy(FileDialogPolicy policy) {
  std::lock_guard lock(boxMutex_);
  // This one may be left empty; FileDialog then treats the request as cancelled.
  fileDialogPolicy_ = std::move(policy);
}

// Null for an id that was not given out or whose window is gone. The pointer holds until that
// window is erased, so look it up again after calling a handler, which may destroy it.
HeadlessToolkit::Window* HeadlessToolkit::Live(WindowId window) {
  const auto it = windows_.find(window);
  return it != windows_.end() ? &it->second : nullptr;
}

const HeadlessToolkit::Window* HeadlessToolkit::Live(WindowId window) const {
  const auto it = windows_.find(window);
  return it != windows_.end() ? &it->second : nullptr;
}

// Null when either the window or the control is unknown, which turns the setters below into no-ops
// and the getters into empty defaults.
ControlState* HeadlessToolkit::LiveControl(WindowId window, int id) {
  Window* w = Live(window);
  if (w == nullptr) return nullptr;
  const auto it = w->controls.find(id);
  return it != w->controls.end() ? &it->second : nullptr;
}

// Also null for a control whose kind has no range, so range and position calls on it are ignored.
ControlState* HeadlessToolkit::Ranged(WindowId window, int id) {
  ControlState* c = LiveControl(window, id);
  return c != nullptr && IsRanged(c->kind) ? c : nullptr;
}

const ControlState* HeadlessToolkit::Control(WindowId window, int id) const {
  const Window* w = Live(window);
  if (w == nullptr) return nullptr;
  const auto it = w->controls.find(id);
  return it != w->controls.end() ? &it->second : nullptr;
}

bool HeadlessToolkit::IsWindowVisible(WindowId window) const {
  const Window* w = Live(window);
  return w != nullptr && w->visible;
}

// The loop does not stop at the first match: among several windows of one template the last in the
// map's order is returned, and kNoWindow if there is none.
WindowId HeadlessToolkit::WindowFor(int templateId) const {
  WindowId found = kNoWindow;
  for (const auto& [id, w] : windows_)
    if (w.tmpl->templateId == templateId) found = id;
  return found;
}

// --- windows ----------------------------------------------------------------

WindowId HeadlessToolkit::CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                                             WindowId parent) {
  // Refused before an id is used up or the handler hears of it.
  if (parent != kNoWindow && Live(parent) == nullptr) return kNoWindow;
  // Ids only count up, so a late message for a destroyed window cannot reach a newer one.
  const WindowId id = nextWindow_++;
  // A page shows with its window; a top-level window once shown or run.
  Window w{.tmpl = &tmpl, .handler = &handler, .parent = parent,
           .caption = tmpl.caption != nullptr ? tmpl.caption : "", .visible = (tmpl.style & kChild) != 0};
  // Controls without an id cannot be addressed later and are not kept. Where an id occurs twice,
  // the first control stays.
  for (const ControlTemplate& c : tmpl.controls)
    if (c.id != kNoControlId) w.controls.emplace(c.id, InitialControlState(c));
  // Stored before OnInitDialog, so the handler can already fill its controls through the id. The
  // window keeps pointers to the template and the handler, and both must outlive it.
  windows_.emplace(id, std::move(w));
  handler.OnInitDialog(id);
  return id;
}

int HeadlessToolkit::RunModalLoop(WindowId window) {
  Window* w = Live(window);
  if (w == nullptr) return IDCANCEL;
  w->visible = true;
  for (;;) {
    // Looked up on each turn, because the message just delivered may have erased the window and
    // left the old pointer dangling.
    w = Live(window);
    // A handler that destroyed its own window ended the loop without a result.
    if (w == nullptr) return IDCANCEL;
    // Tested before waiting, so a dialog ended from OnInitDialog returns at once instead of
    // blocking on an empty queue.
    if (w->result) break;
    // Takes messages for other windows as well, so they are still served while this one is modal.
    const Message m = WaitMessage();
    Deliver(m.window, m.msg, m.wParam, m.lParam);
  }
  // Copied out first, since DestroyWindow erases the entry that holds it.
  const int result = *w->result;
  DestroyWindow(window);
  return result;
}

// Records the result and nothing more: the window stays alive until the current handler returns
// and the loop looks again. It posts no message, so it does not wake a loop that is already
// waiting.
void HeadlessToolkit::EndDialog(WindowId window, int result) {
  if (Window* w = Live(window)) w->result = result;
}

void HeadlessToolkit::DestroyWindow(WindowId window) {
  Window* w = Live(window);
  if (w == nullptr) return;
  // Called while the window and its children still exist, so the handler can read its controls one
  // last time.
  w->handler->OnDestroy();
  // The ids are collected first because the recursive calls erase from windows_, which must not
  // happen while it is being walked. A child that is gone by its turn is skipped by the test at
  // the top.
  std::vector<WindowId> children;
  for (const auto& [id, other] : windows_)
    if (other.parent == window) children.push_back(id);
  for (WindowId child : children) DestroyWindow(child);
  windows_.erase(window);
}

void HeadlessToolkit::ShowWindow(WindowId window, bool show) {
  if (Window* w = Live(window)) w->visible = show;
}

void HeadlessToolkit::SetWindowText(WindowId window, const std::string& caption) {
  if (Window* w = Live(window)) w->caption = caption;
}

void HeadlessToolkit::MoveWindow(WindowId window, int x, int y) {
  if (Window* w = Live(window)) {
    w->x = x;
    w->y = y;
  }
}

// The template gives the size and MoveWindow the position: 300 by 200 pixels at 10, 20 gives right
// 310 and bottom 220. An unknown window gives an empty rectangle.
Rect HeadlessToolkit::GetWindowRect(WindowId window) {
  const Window* w = Live(window);
  if (w == nullptr) return {};
  const Rect size = ModelPixels(0, 0, w->tmpl->width, w->tmpl->height);
  return {w->x, w->y, w->x + size.Width(), w->y + size.Height()};
}

bool HeadlessToolkit::HasSystemMenu(WindowId window) {
  const Window* w = Live(window);
  return w != nullptr && (w->tmpl->style & kSystemMenu) != 0;
}

void HeadlessToolkit::AppendSystemMenuSeparator(WindowId window) {
  // HasSystemMenu is false for a window that is gone, so the result of Live needs no test of its
  // own here or in the next method.
  if (HasSystemMenu(window)) Live(window)->systemMenu.push_back({.separator = true});
}

void HeadlessToolkit::AppendSystemMenuItem(WindowId window, unsigned id, const std::string& text) {
  if (HasSystemMenu(window)) Live(window)->systemMenu.push_back({.id = static_cast<int>(id), .text = text});
}

void HeadlessToolkit::SetWindowIcon(WindowId /*window*/, int /*iconResource*/) {}

// --- controls ---------------------------------------------------------------

void HeadlessToolkit::ShowControl(WindowId window, int id, bool show) {
  if (ControlState* c = LiveControl(window, id)) c->visible = show;
}

void HeadlessToolkit::EnableControl(WindowId window, int id, bool enable) {
  if (ControlState* c = LiveControl(window, id)) c->enabled = enable;
}

void HeadlessToolkit::SetControlText(WindowId window, int id, const std::string& text) {
  if (ControlState* c = LiveControl(window, id)) c->text = text;
}

std::string HeadlessToolkit::GetControlText(WindowId window, int id) {
  const ControlState* c = LiveControl(window, id);
  return c != nullptr ? c->text : std::string();
}

void HeadlessToolkit::SetCheck(WindowId window, int id, bool checked) {
  if (ControlState* c = LiveControl(window, id)) c->checked = checked;
}

bool HeadlessToolkit::GetCheck(WindowId window, int id) {
  const ControlState* c = LiveControl(window, id);
  return c != nullptr && c->checked;
}

void HeadlessToolkit::SetRightAlign(WindowId window, int id, bool right) {
  if (ControlState* c = LiveControl(window, id)) c->rightAligned = right;
}

void HeadlessToolkit::SetLabelAppearance(WindowId window, int id, const LabelAppearance& look) {
  if (ControlState* c = LiveControl(window, id)) {
    c->appearance = look;
    // Counts the calls, including those that set the same look again.
    ++c->appearanceUpdates;
  }
}

void HeadlessToolkit::SetImage(WindowId window, int id, int bitmapResource) {
  if (ControlState* c = LiveControl(window, id)) c->image = bitmapResource;
}

void HeadlessToolkit::SetRange(WindowId window, int id, int minimum, int maximum, bool /*redraw*/) {
  if (ControlState* c = Ranged(window, id)) SetControlRange(*c, minimum, maximum);
}

void HeadlessToolkit::SetPosition(WindowId window, int id, int position, bool /*redraw*/) {
  if (ControlState* c = Ranged(window, id)) SetControlPosition(*c, position);
}

int HeadlessToolkit::GetPosition(WindowId window, int id) {
  const ControlState* c = Ranged(window, id);
  // A result of 0 can mean position 0 or no such control.
  return c != nullptr ? c->position : 0;
}

Rect HeadlessToolkit::GetControlRect(WindowId window, int id) {
  const ControlState* c = LiveControl(window, id);
  return c != nullptr ? c->rect : Rect{};
}

// --- menus ------------------------------------------------------------------

MenuId HeadlessToolkit::CreateMenuBar() { return menus_.Create(); }

// Bars and popups are made alike; what sets them apart is whether SetWindowMenu or AppendPopup
// uses them.
MenuId HeadlessToolkit::CreatePopupMenu() { return menus_.Create(); }

void HeadlessToolkit::AppendMenuItem(MenuId menu, int id, const std::string& text) {
  if (KnownMenu(menu)) menus_.Append(menu, {.id = id, .text = text});
}

void HeadlessToolkit::AppendMenuSeparator(MenuId menu) {
  if (KnownMenu(menu)) menus_.Append(menu, {.separator = true});
}

void HeadlessToolkit::AppendPopup(MenuId menu, MenuId popup, const std::string& text) {
  // The entry refers to the popup by id, so items appended to the popup later are reached through
  // it too.
  if (KnownMenu(menu) && KnownMenu(popup)) menus_.Append(menu, {.text = text, .popup = popup});
}

void HeadlessToolkit::RemoveMenuItemAt(MenuId menu, int position) {
  if (KnownMenu(menu)) menus_.RemoveAt(menu, position);
}

int HeadlessToolkit::GetMenuItemCount(MenuId menu) {
  return KnownMenu(menu) ? static_cast<int>(menus_.Items(menu).size()) : 0;
}

MenuId HeadlessToolkit::GetSubMenu(MenuId menu, int position) {
  if (!KnownMenu(menu)) return kNoMenu;
  const MenuItemState* item = menus_.At(menu, position);
  return item != nullptr ? item->popup : kNoMenu;
}

void HeadlessToolkit::SetWindowMenu(WindowId window, MenuId bar) {
  Window* w = Live(window);
  // An unknown bar leaves the window's present one in place.
  if (w != nullptr && KnownMenu(bar)) w->menuBar = bar;
}

MenuId HeadlessToolkit::GetWindowMenu(WindowId window) {
  const Window* w = Live(window);
  return w != nullptr ? w->menuBar : kNoMenu;
}

void HeadlessToolkit::EnableMenuItemAt(MenuId menu, int position, bool enable) {
  if (KnownMenu(menu)) menus_.EnableAt(menu, position, enable);
}

void HeadlessToolkit::EnableMenuItemById(MenuId menu, int id, bool enable) {
  if (KnownMenu(menu)) menus_.EnableById(menu, id, enable);
}

void HeadlessToolkit::CheckMenuRadioItem(MenuId menu, int firstId, int lastId, int checkId) {
  if (KnownMenu(menu)) menus_.CheckRadio(menu, firstId, lastId, checkId);
}

void HeadlessToolkit::CheckMenuItem(MenuId menu, int id, bool checked) {
  if (KnownMenu(menu)) menus_.CheckById(menu, id, checked);
}

void HeadlessToolkit::DrawMenuBar(WindowId /*window*/) {}

// --- messages and threads ---------------------------------------------------

void HeadlessToolkit::PostMessage(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back({window, msg, wParam, lParam});
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  queued_.notify_one();
}

HeadlessToolkit::Message HeadlessToolkit::WaitMessage() {
  std::unique_lock lock(queueMutex_);
  // The condition covers both a message posted before the wait began and a wake-up without one.
  // There is no time limit: the call blocks until something is posted.
  queued_.wait(lock, [this] { return !queue_.empty(); });
  const Message m = queue_.front();
  queue_.pop_front();
  return m;
}

std::optional<HeadlessToolkit::Message> HeadlessToolkit::PopMessage() {
  std::lock_guard lock(queueMutex_);
  if (queue_.empty()) return std::nullopt;
  const Message m = queue_.front();
  queue_.pop_front();
  return m;
}

int HeadlessToolkit::DeliverPosted() {
  int delivered = 0;
  // The queue is unlocked while a handler runs, so handlers may post. What they post is delivered
  // in this same call, and a handler that keeps posting keeps the loop going. Messages for windows
  // that are gone are counted too.
  while (const std::optional<Message> m = PopMessage()) {
    Deliver(m->window, m->msg, m->wParam, m->lParam);
    ++delivered;
  }
  return delivered;
}

// Runs the handler at once on the calling thread, ahead of whatever is still queued.
std::intptr_t HeadlessToolkit::SendMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
  return Deliver(window, msg, wParam, lParam);
}

// What still arrives for a window that is gone is dropped.
std::intptr_t HeadlessToolkit::Deliver(WindowId window, unsigned msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  Window* w = Live(window);
  if (w == nullptr) return 0;
  // Taken before the call, and w is not used after it, since the handler may destroy its window.
  IWindowHandler& handler = *w->handler;
  // The command id is the low 16 bits: 0x103E9 is passed on as 0x3E9, that is 1001.
  if (msg == WM_COMMAND) return handler.OnCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0;
  return handler.OnMessage(msg, wParam, lParam);
}

std::unique_ptr<WorkerThread> HeadlessToolkit::StartWorker(std::function<void()> body) {
  return std::make_unique<WorkerThread>(std::move(body));
}

// --- boxes and dialogs ------------------------------------------------------

int HeadlessToolkit::MessageBox(WindowId /*owner*/, const std::string& text, BoxButtons buttons, BoxIcon icon) {
  // Held while the policy runs and the answer is logged, so boxes from several threads are handled
  // one at a time and the policy cannot be swapped midway.
  std::lock_guard lock(boxMutex_);
  int answer = boxPolicy_(text, buttons, icon);
  // An answer the box has no button for would confuse the caller. For a YesNo box it becomes IDNO,
  // and the log shows the answer actually returned.
  if (!AnswerFits(buttons, answer)) answer = CautiousAnswer(text, buttons, icon);
  log_.BoxAnswered(text, buttons, icon, answer);
  return answer;
}

std::optional<std::string> HeadlessToolkit::FileDialog(const FileDialogRequest& request) {
  std::lock_guard lock(boxMutex_);
  std::optional<std::string> path = fileDialogPolicy_ ? fileDialogPolicy_(request) : std::nullopt;
  log_.FileDialogAnswered(request, path);
  return path;
}

Colour HeadlessToolkit::GetSystemColour(SystemColour which) {
  // Colours other than the window text share one light grey.
  return which == SystemColour::WindowText ? kBlack : Rgb(240, 240, 240);
}

// Empties the C++ stream first and then the open C output streams. std::exit runs the destructors
// of static objects but not those of locals still on the stack, so callers get no cleanup.
void HeadlessToolkit::ExitProcess(int code) {
  std::cout.flush();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace kelm
