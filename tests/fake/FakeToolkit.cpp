/*
 * Plays the part of a windowing toolkit in memory, so that tests can drive dialog handlers without
 * a screen. Calls from the program change the records in windows_ and menus_, after helpers such
 * as LiveWindow have checked thread, window and control, reported misuse as a test failure and
 * returned null. Operator actions such as Click run the other way: they refuse what is hidden or
 * disabled, update the control and then call the window's handler. Modal loops, boxes and file
 * dialogs do not wait for anyone but take scripts and answers that the test set up beforehand.
 * Window and menu state belongs to the constructing thread, while mutex_ guards the message queue,
 * the box scripts, the recorded boxes and the event counter, which other threads may reach.
 */
#include "tests/fake/FakeToolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace kelm::test {
namespace {

// Click refuses a control of any other kind, a table or slider for instance, before it changes
// state or calls the handler.
bool IsClickable(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::ImageButton:
      return true;
    default:
      return false;
  }
}

// Separates the boxes whose answer steers the program. MessageBox treats an unscripted one of
// these as a test failure, but quietly answers IDOK to the rest.
bool IsQuestion(BoxButtons buttons) {
  return buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel;
}

// A matcher can describe itself only into a stream, so the text is collected here for use inside a
// failure message.
std::string DescribeMatcher(const testing::Matcher<const std::string&>& matcher) {
  std::ostringstream out;
  matcher.DescribeTo(&out);
  return out.str();
}

}  // namespace

// The constructing thread becomes the user-interface thread for all later checks, so build the
// object on the thread that will run the windows. Colours other than these two must be set with
// SetSystemColour before they are read, because GetSystemColour throws on a missing entry.
FakeToolkit::FakeToolkit()
    : uiThread_(std::this_thread::get_id()),
      colours_{{SystemColour::WindowText, 0x000000}, {SystemColour::ButtonFace, 0xF0F0F0}} {}

// Turns leftover scripts into failures: a test that scripts three boxes and sees two ends with one
// reported as never asked for. boxScripts_ needs the lock because MessageBox may run on a worker;
// fileAnswers_ is consumed on the user-interface thread alone.
FakeToolkit::~FakeToolkit() {
  std::lock_guard lock(mutex_);
  if (!boxScripts_.empty())
    ADD_FAILURE() << "FakeToolkit: " << boxScripts_.size() << " scripted box answer(s) never asked for";
  if (!fileAnswers_.empty())
    ADD_FAILURE() << "FakeToolkit: " << fileAnswers_.size()
                  << " scripted file dialog answer(s) never asked for";
}

// --- checks -----------------------------------------------------------------

bool FakeToolkit::OnUiThread(const char* operation) const {
  // Reports and returns false instead of stopping the test, so the caller has to leave by itself
  // with a neutral value.
  if (std::this_thread::get_id() == uiThread_) return true;
  ADD_FAILURE() << "FakeToolkit: " << operation << " called off the user-interface thread";
  return false;
}

// Reads the template through the stored pointer, also for destroyed windows, so a template must
// outlive the record and not just the visible window.
std::string FakeToolkit::Describe(const Window& w) const {
  return "window " + std::to_string(w.id) + " (template " + std::to_string(w.tmpl->templateId) + ")";
}

// Accepts destroyed windows, which keep their record, so a test can still read the caption or
// result of a closed dialog. The query methods build on this one, the program's calls on
// LiveWindow.
const FakeToolkit::Window* FakeToolkit::Recorded(WindowId window) const {
  const auto it = windows_.find(window);
  if (it != windows_.end()) return &it->second;
  ADD_FAILURE() << "FakeToolkit: no window " << window;
  return nullptr;
}

// The gate for calls that need an existing, undestroyed window. The thread is checked first
// because windows_ has no lock. A null result means the failure is already reported, so callers
// simply return.
FakeToolkit::Window* FakeToolkit::LiveWindow(WindowId window, const char* operation) {
  if (!OnUiThread(operation)) return nullptr;
  const auto it = windows_.find(window);
  if (it == windows_.end()) {
    ADD_FAILURE() << "FakeToolkit: " << operation << " on unknown window " << window;
    return nullptr;
  }
  // The record of a destroyed window is still there, which lets this message name the window and
  // its template instead of calling it unknown.
  if (it->second.destroyed) {
    ADD_FAILURE() << "FakeToolkit: " << operation << " on destroyed " << Describe(it->second);
    return nullptr;
  }
  return &it->second;
}

// Adds the control lookup to LiveWindow. Controls with kNoControlId were left out of the map at
// creation and cannot be reached here.
ControlState* FakeToolkit::LiveControl(WindowId window, int id, const char* operation) {
  Window* w = LiveWindow(window, operation);
  if (w == nullptr) return nullptr;
  const auto it = w->controls.find(id);
  if (it != w->controls.end()) return &it->second;
  ADD_FAILURE() << "FakeToolkit: " << operation << " on " << Describe(*w) << ": the template has no control "
                << id;
  return nullptr;
}

// Null from LiveControl passes straight through, so one mistake gives one failure and not a second
// about the kind. A progress bar is refused, since Scroll uses this for operator input.
ControlState* FakeToolkit::SliderOrScrollBar(WindowId window, int id, const char* operation) {
  ControlState* c = LiveControl(window, id, operation);
  if (c == nullptr || c->kind == ControlKind::Slider || c->kind == ControlKind::ScrollBar) return c;
  ADD_FAILURE() << "FakeToolkit: " << operation << " on control " << id << ", which is no slider or scroll bar";
  return nullptr;
}

// Wider than SliderOrScrollBar: the program may set the range and position of a progress bar,
// though the operator cannot scroll it.
ControlState* FakeToolkit::RangedControl(WindowId window, int id, const char* operation) {
  ControlState* c = LiveControl(window, id, operation);
  if (c == nullptr || IsRanged(c->kind)) return c;
  ADD_FAILURE() << "FakeToolkit: " << operation << " on control " << id
                << ", which is no slider, scroll bar or progress bar";
  return nullptr;
}

// Limits SetCheck and GetCheck to the two kinds whose checked flag Click also maintains.
ControlState* FakeToolkit::CheckableControl(WindowId window, int id, const char* operation) {
  ControlState* c = LiveControl(window, id, operation);
  if (c == nullptr || c->kind == ControlKind::RadioButton || c->kind == ControlKind::CheckBox) return c;
  ADD_FAILURE() << "FakeToolkit: " << operation << " on control " << id << ", which is no radio button or check box";
  return nullptr;
}

// The menu counterpart of LiveWindow. A menu is known by its id alone, whether or not it is
// attached to a window.
bool FakeToolkit::KnownMenu(MenuId menu, const char* operation) const {
  if (!OnUiThread(operation)) return false;
  if (menus_.Exists(menu)) return true;
  ADD_FAILURE() << "FakeToolkit: " << operation << " on unknown menu " << menu;
  return false;
}

// Climbs from child windows to the window that holds them. With main window 1, dialog 2 owned by
// it but without kChild, and page 3 a kChild of 2, page 3 gives 2 and the climb stops there,
// because an owned dialog is its own top level. An unknown window on the way gives kNoWindow.
WindowId FakeToolkit::TopLevel(WindowId window) const {
  auto it = windows_.find(window);
  while (it != windows_.end() && (it->second.tmpl->style & kChild) != 0 && it->second.parent != kNoWindow)
    it = windows_.find(it->second.parent);
  return it == windows_.end() ? kNoWindow : it->first;
}

// --- windows ----------------------------------------------------------------

WindowId FakeToolkit::CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                                         WindowId parent) {
  if (!OnUiThread("CreateDialogWindow")) return kNoWindow;
  if (parent != kNoWindow && LiveWindow(parent, "CreateDialogWindow (parent)") == nullptr) return kNoWindow;
  // Ids rise with each creation and are not handed out twice, so a late message cannot reach a
  // newer window, and WindowFor can take the highest id as the newest.
  const WindowId id = nextWindow_++;
  // Template and handler are kept as pointers, so both must outlive their use through this record.
  // A null caption becomes an empty one, since a string cannot be built from a null pointer.
  Window w{.id = id, .tmpl = &tmpl, .handler = &handler, .parent = parent,
           .caption = tmpl.caption != nullptr ? tmpl.caption : ""};
  for (const ControlTemplate& c : tmpl.controls) {
    // Several controls may share kNoControlId; as map keys they would collide and be reported as
    // duplicates.
    if (c.id == kNoControlId) continue;
    // On a duplicate id the first control stays in the map and the second is only reported.
    if (!w.controls.emplace(c.id, InitialControlState(c)).second)
      ADD_FAILURE() << "FakeToolkit: template " << tmpl.templateId << " has control " << c.id << " twice";
  }
  // The record has to be stored before OnInitDialog runs, because the handler calls back with this
  // id to fill its controls. The handler may already end the dialog there, which RunModalLoop
  // allows for.
  windows_.emplace(id, std::move(w));
  handler.OnInitDialog(id);
  return id;
}

// Runs the script registered for the template in place of a message loop. The script acts as the
// operator, the handler calls EndDialog, and once the script returns the window is destroyed and
// the stored result handed back. Misuse and a missing script give IDCANCEL.
int FakeToolkit::RunModalLoop(WindowId window) {
  Window* w = LiveWindow(window, "RunModalLoop");
  if (w == nullptr) return IDCANCEL;
  if (w->inModalLoop) {
    ADD_FAILURE() << "FakeToolkit: " << Describe(*w) << " is already in a modal loop";
    return IDCANCEL;
  }
  const int templateId = w->tmpl->templateId;
  // A dialog that ended itself while it was set up never shows its loop.
  if (!w->result) {
    // While this is set, IsWindowEnabled reports the owner's top-level window as disabled, so
    // operator actions on it are refused.
    w->inModalLoop = true;
    // Clears the flag on every way out, including an exception such as the one ExitProcess throws;
    // otherwise the owner could stay disabled. The lookup by id also works after DestroyWindow,
    // because a destroyed window keeps its record.
    struct LeaveLoop {
      FakeToolkit& fake;
      WindowId window;
      ~LeaveLoop() { fake.windows_.at(window).inModalLoop = false; }
    } leave{*this, window};
    const auto script = modalScripts_.find(templateId);
    if (script == modalScripts_.end()) {
      ADD_FAILURE() << "FakeToolkit: no modal script for template " << templateId;
      DestroyWindow(window);
      return IDCANCEL;
    }
    script->second(*this, window);
  }
  // Fetched again by id, since the script may have created and destroyed windows in the meantime.
  w = &windows_.at(window);
  // Stays in force when the script returns without the dialog having been ended, so that the
  // caller still gets an answer after the reported failure.
  int result = IDCANCEL;
  if (w->result)
    result = *w->result;
  else
    ADD_FAILURE() << "FakeToolkit: the modal script left " << Describe(*w) << " without ending it";
  // The result was copied first. The call does nothing if the script or the handler has destroyed
  // the window already.
  DestroyWindow(window);
  return result;
}

// Only stores the result. The window stays alive until RunModalLoop destroys it, so the handler
// may go on using its controls, and a second call replaces the first result.
void FakeToolkit::EndDialog(WindowId window, int result) {
  if (Window* w = LiveWindow(window, "EndDialog")) w->result = result;
}

// Does its own lookup instead of using LiveWindow, which would report a window that is already
// destroyed as a failure.
void FakeToolkit::DestroyWindow(WindowId window) {
  if (!OnUiThread("DestroyWindow")) return;
  const auto it = windows_.find(window);
  if (it == windows_.end()) {
    ADD_FAILURE() << "FakeToolkit: DestroyWindow on unknown window " << window;
    return;
  }
  // Destroying a window that went with its parent already is harmless.
  if (it->second.destroyed) return;
  // Runs while the window still counts as live, so the handler can read its controls one last
  // time. With the flag set first, those calls would be reported as misuse.
  it->second.handler->OnDestroy();
  windows_.at(window).destroyed = true;
  // The ids are collected before any child is destroyed, because the recursion calls handlers that
  // may change windows_ during the walk. Only the parent field counts, so owned dialogs go as well
  // as kChild pages, and a parent hears OnDestroy before its children.
  std::vector<WindowId> children;
  for (const auto& [id, w] : windows_)
    if (w.parent == window && !w.destroyed) children.push_back(id);
  for (WindowId child : children) DestroyWindow(child);
}

void FakeToolkit::ShowWindow(WindowId window, bool show) {
  if (Window* w = LiveWindow(window, "ShowWindow")) w->visible = show;
}

void FakeToolkit::SetWindowText(WindowId window, const std::string& caption) {
  if (Window* w = LiveWindow(window, "SetWindowText")) w->caption = caption;
}

void FakeToolkit::MoveWindow(WindowId window, int x, int y) {
  if (Window* w = LiveWindow(window, "MoveWindow")) {
    w->x = x;
    w->y = y;
  }
}

// WindowRect also answers for destroyed windows, so the check for a live one has to come first
// here.
Rect FakeToolkit::GetWindowRect(WindowId window) {
  return LiveWindow(window, "GetWindowRect") != nullptr ? WindowRect(window) : Rect{};
}

bool FakeToolkit::HasSystemMenu(WindowId window) {
  const Window* w = LiveWindow(window, "HasSystemMenu");
  return w != nullptr && (w->tmpl->style & kSystemMenu) != 0;
}

void FakeToolkit::AppendSystemMenuSeparator(WindowId window) {
  // A true answer also proves that the window is live, which is why the lookup with at() below
  // cannot fail.
  if (!HasSystemMenu(window)) {
    ADD_FAILURE() << "FakeToolkit: AppendSystemMenuSeparator on window " << window << " without a system menu";
    return;
  }
  windows_.at(window).systemMenu.push_back({.separator = true});
}

void FakeToolkit::AppendSystemMenuItem(WindowId window, unsigned id, const std::string& text) {
  if (!HasSystemMenu(window)) {
    ADD_FAILURE() << "FakeToolkit: AppendSystemMenuItem on window " << window << " without a system menu";
    return;
  }
  windows_.at(window).systemMenu.push_back({.id = static_cast<int>(id), .text = text});
}

void FakeToolkit::SetWindowIcon(WindowId window, int iconResource) {
  if (Window* w = LiveWindow(window, "SetWindowIcon")) w->icon = iconResource;
}

// --- controls ---------------------------------------------------------------

void FakeToolkit::ShowControl(WindowId window, int id, bool show) {
  if (ControlState* c = LiveControl(window, id, "ShowControl")) c->visible = show;
}

void FakeToolkit::EnableControl(WindowId window, int id, bool enable) {
  if (ControlState* c = LiveControl(window, id, "EnableControl")) c->enabled = enable;
}

// For a table the text holds all the cells, which TableCells splits into rows with the headings as
// row 0. It is stored before the check, so a test can still look at a table that was reported.
void FakeToolkit::SetControlText(WindowId window, int id, const std::string& text) {
  ControlState* c = LiveControl(window, id, "SetControlText");
  if (c == nullptr) return;
  c->text = text;
  if (c->kind != ControlKind::Table) return;
  // A row with more or fewer cells than there are headings shows its
  // values under the wrong ones.
  const auto rows = TableCells(text);
  // Starts after the headings, so an empty table or one with headings alone passes. Under three
  // headings, a row of two cells is reported.
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r].size() != rows[0].size())
      ADD_FAILURE() << "FakeToolkit: table " << id << ": row " << r << " has " << rows[r].size()
                    << " cells under " << rows[0].size() << " headings: " << text;
}

std::string FakeToolkit::GetControlText(WindowId window, int id) {
  const ControlState* c = LiveControl(window, id, "GetControlText");
  return c != nullptr ? c->text : std::string();
}

void FakeToolkit::SetCheck(WindowId window, int id, bool checked) {
  if (ControlState* c = CheckableControl(window, id, "SetCheck")) c->checked = checked;
}

bool FakeToolkit::GetCheck(WindowId window, int id) {
  const ControlState* c = CheckableControl(window, id, "GetCheck");
  return c != nullptr && c->checked;
}

void FakeToolkit::SetRightAlign(WindowId window, int id, bool right) {
  if (ControlState* c = LiveControl(window, id, "SetRightAlign")) c->rightAligned = right;
}

void FakeToolkit::SetLabelAppearance(WindowId window, int id, const LabelAppearance& look) {
  // The counter rises with each accepted call, even one that sets the same look again, so a test
  // can tell repeated updates from a single one.
  if (ControlState* c = LiveControl(window, id, "SetLabelAppearance")) {
    c->appearance = look;
    ++c->appearanceUpdates;
  }
}

void FakeToolkit::SetImage(WindowId window, int id, int bitmapResource) {
  if (ControlState* c = LiveControl(window, id, "SetImage")) c->image = bitmapResource;
}

void FakeToolkit::SetRange(WindowId window, int id, int minimum, int maximum, bool /*redraw*/) {
  if (ControlState* c = RangedControl(window, id, "SetRange")) SetControlRange(*c, minimum, maximum);
}

// The hook receives the position read back from the control, not the one asked for. It runs within
// this call, and operator scrolling does not trigger it, because Scroll changes the control
// directly.
void FakeToolkit::SetPosition(WindowId window, int id, int position, bool /*redraw*/) {
  ControlState* c = RangedControl(window, id, "SetPosition");
  if (c == nullptr) return;
  SetControlPosition(*c, position);
  if (positionHook_) positionHook_(window, id, c->position);
}

// There is one hook: a new one replaces the old, and an empty function switches it off.
void FakeToolkit::OnPositionSet(std::function<void(WindowId window, int id, int position)> hook) {
  positionHook_ = std::move(hook);
}

int FakeToolkit::GetPosition(WindowId window, int id) {
  const ControlState* c = RangedControl(window, id, "GetPosition");
  return c != nullptr ? c->position : 0;
}

Rect FakeToolkit::GetControlRect(WindowId window, int id) {
  const ControlState* c = LiveControl(window, id, "GetControlRect");
  return c != nullptr ? c->rect : Rect{};
}

// --- menus ------------------------------------------------------------------

MenuId FakeToolkit::CreateMenuBar() {
  // Bars and popups come from the same store and share one id space; what a menu is depends on
  // whether SetWindowMenu or AppendPopup attaches it.
  return OnUiThread("CreateMenuBar") ? menus_.Create() : kNoMenu;
}

MenuId FakeToolkit::CreatePopupMenu() {
  return OnUiThread("CreatePopupMenu") ? menus_.Create() : kNoMenu;
}

void FakeToolkit::AppendMenuItem(MenuId menu, int id, const std::string& text) {
  if (KnownMenu(menu, "AppendMenuItem")) menus_.Append(menu, {.id = id, .text = text});
}

void FakeToolkit::AppendMenuSeparator(MenuId menu) {
  if (KnownMenu(menu, "AppendMenuSeparator")) menus_.Append(menu, {.separator = true});
}

void FakeToolkit::AppendPopup(MenuId menu, MenuId popup, const std::string& text) {
  // Links the popup by id, so items appended to it later show up under this entry too.
  if (KnownMenu(menu, "AppendPopup") && KnownMenu(popup, "AppendPopup (popup)"))
    menus_.Append(menu, {.text = text, .popup = popup});
}

void FakeToolkit::RemoveMenuItemAt(MenuId menu, int position) {
  if (KnownMenu(menu, "RemoveMenuItemAt")) menus_.RemoveAt(menu, position);
}

int FakeToolkit::GetMenuItemCount(MenuId menu) {
  return KnownMenu(menu, "GetMenuItemCount") ? static_cast<int>(menus_.Items(menu).size()) : 0;
}

// A position without an item gives kNoMenu and no failure, so the program may probe for a submenu.
MenuId FakeToolkit::GetSubMenu(MenuId menu, int position) {
  if (!KnownMenu(menu, "GetSubMenu")) return kNoMenu;
  const MenuItemState* item = menus_.At(menu, position);
  return item != nullptr ? item->popup : kNoMenu;
}

void FakeToolkit::SetWindowMenu(WindowId window, MenuId bar) {
  Window* w = LiveWindow(window, "SetWindowMenu");
  if (w != nullptr && KnownMenu(bar, "SetWindowMenu")) w->menuBar = bar;
}

MenuId FakeToolkit::GetWindowMenu(WindowId window) {
  const Window* w = LiveWindow(window, "GetWindowMenu");
  return w != nullptr ? w->menuBar : kNoMenu;
}

void FakeToolkit::EnableMenuItemAt(MenuId menu, int position, bool enable) {
  if (KnownMenu(menu, "EnableMenuItemAt")) menus_.EnableAt(menu, position, enable);
}

void FakeToolkit::EnableMenuItemById(MenuId menu, int id, bool enable) {
  if (KnownMenu(menu, "EnableMenuItemById")) menus_.EnableById(menu, id, enable);
}

void FakeToolkit::CheckMenuRadioItem(MenuId menu, int firstId, int lastId, int checkId) {
  if (KnownMenu(menu, "CheckMenuRadioItem")) menus_.CheckRadio(menu, firstId, lastId, checkId);
}

void FakeToolkit::CheckMenuItem(MenuId menu, int id, bool checked) {
  if (KnownMenu(menu, "CheckMenuItem")) menus_.CheckById(menu, id, checked);
}

void FakeToolkit::DrawMenuBar(WindowId window) {
  if (Window* w = LiveWindow(window, "DrawMenuBar")) ++w->drawMenuBarCount;
}

// --- messages and threads ---------------------------------------------------

void FakeToolkit::PostMessage(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  {
    // Checks neither thread nor window, since workers may post and windows_ must not be read off
    // the user-interface thread. Deliver sorts out vanished windows later.
    std::lock_guard lock(mutex_);
    queue_.push_back({window, msg, wParam, lParam});
    // Counted under the same lock as the push, so PumpUntil cannot see the new count without the
    // message.
    ++events_;
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  changed_.notify_all();
}

std::intptr_t FakeToolkit::SendMessage(WindowId window, unsigned msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  // Delivers at once, ahead of whatever is still queued, and returns the handler's answer.
  if (LiveWindow(window, "SendMessage") == nullptr) return 0;
  return Deliver(window, msg, wParam, lParam);
}

std::intptr_t FakeToolkit::Deliver(WindowId window, unsigned msg, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
  // A window may be destroyed between posting and pumping. Such a message is dropped without a
  // failure, which is why LiveWindow is not used here.
  const auto it = windows_.find(window);
  if (it == windows_.end() || it->second.destroyed) return 0;
  IWindowHandler& handler = *it->second.handler;
  // The low 16 bits of wParam carry the control or menu id: 0x000103E9 gives 0x03E9, which is
  // 1001. The result is 1 when the handler took the command and 0 otherwise.
  if (msg == WM_COMMAND) return handler.OnCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0;
  return handler.OnMessage(msg, wParam, lParam);
}

// Holds the lock just long enough to take one message, so the handler runs unlocked and may post
// again.
std::optional<RecordedMessage> FakeToolkit::PopMessage() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  RecordedMessage message = queue_.front();
  queue_.pop_front();
  return message;
}

// Goes on until the queue is empty, which includes messages that handlers post meanwhile; a
// handler that reposts on every delivery would keep it from returning. Messages dropped by Deliver
// are counted as well.
int FakeToolkit::PumpMessages() {
  if (!OnUiThread("PumpMessages")) return 0;
  int delivered = 0;
  while (const std::optional<RecordedMessage> message = PopMessage()) {
    Deliver(message->window, message->msg, message->wParam, message->lParam);
    ++delivered;
  }
  return delivered;
}

bool FakeToolkit::PumpUntil(const std::function<bool()>& done) {
  if (!OnUiThread("PumpUntil")) return false;
  // Fixed once before the loop, so a steady stream of events does not extend the waiting time.
  const auto deadline = std::chrono::steady_clock::now() + kPumpSafetyLimit;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      // Must be read before pumping. If seen is 4 and a worker posts while done() runs, events_
      // becomes 5 and the wait below returns at once. Read after the check, that event would go
      // unnoticed and the wait could last until the deadline.
      seen = events_;
    }
    PumpMessages();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return events_ != seen; })) {
      // done() may call BoxCount or PendingMessages, which lock mutex_ themselves, so the lock
      // must be released first. This last check catches a state that was reached without a message
      // or box to wake the wait.
      lock.unlock();
      if (done()) return true;
      ADD_FAILURE() << "FakeToolkit: PumpUntil gave up after " << kPumpSafetyLimit.count()
                    << " s without the awaited state";
      return false;
    }
  }
}

// Returns a copy taken under the lock and leaves the queue as it is.
std::vector<RecordedMessage> FakeToolkit::PendingMessages() const {
  std::lock_guard lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

// The caller owns the returned worker and gets null when calling off the user-interface thread;
// such a call is not counted.
std::unique_ptr<WorkerThread> FakeToolkit::StartWorker(std::function<void()> body) {
  if (!OnUiThread("StartWorker")) return nullptr;
  ++workerStarts_;
  return std::make_unique<WorkerThread>(std::move(body));
}

// --- boxes and dialogs ------------------------------------------------------

int FakeToolkit::MessageBox(WindowId owner, const std::string& text, BoxButtons buttons, BoxIcon icon) {
  // A call from another thread is no failure here. The box records its thread, and the test
  // decides whether that was right.
  RecordedBox box{.owner = owner, .text = text, .buttons = buttons, .icon = icon,
                  .thread = std::this_thread::get_id(),
                  .onUiThread = std::this_thread::get_id() == uiThread_};
  {
    std::unique_lock lock(mutex_);
    // Scripted boxes take precedence; the general answer function is asked only for questions, and
    // only once the scripts are used up.
    if (boxScripts_.empty() && IsQuestion(buttons) && questionAnswer_) {
      // The function belongs to the test and may call back into methods that lock mutex_, so it
      // runs without the lock.
      lock.unlock();
      box.answer = questionAnswer_(text);
      lock.lock();
    } else if (boxScripts_.empty()) {
      box.answer = IsQuestion(buttons) ? IDCANCEL : IDOK;
      if (IsQuestion(buttons)) ADD_FAILURE() << "FakeToolkit: unscripted question \"" << text << "\"";
    } else {
      // The script is taken off the queue even if its text or answer does not fit, and its answer
      // is still returned, so one mismatch does not shift the scripts for later boxes. A script
      // without a matcher accepts any text.
      const BoxScript script = std::move(boxScripts_.front());
      boxScripts_.pop_front();
      if (script.text && !script.text->Matches(text))
        ADD_FAILURE() << "FakeToolkit: box \"" << text << "\" asked where the script expects one that "
                      << DescribeMatcher(*script.text);
      if (!AnswerFits(buttons, script.answer))
        ADD_FAILURE() << "FakeToolkit: scripted answer " << script.answer << " is no button of box \"" << text
                      << "\"";
      box.answer = script.answer;
    }
    // The box is recorded once its answer is known, so a test reading Boxes sees complete entries.
    // Raising events_ lets PumpUntil notice a box that a worker opened.
    boxes_.push_back(box);
    ++events_;
  }
  changed_.notify_all();
  return box.answer;
}

std::optional<std::string> FakeToolkit::FileDialog(const FileDialogRequest& request) {
  if (!OnUiThread("FileDialog")) return std::nullopt;
  // Recorded before the answer is looked up, so the test can inspect an unscripted request too.
  fileDialogs_.push_back(request);
  if (fileAnswers_.empty()) {
    ADD_FAILURE() << "FakeToolkit: unscripted file dialog \"" << request.title << "\"";
    return std::nullopt;
  }
  // A scripted nullopt stands for a dialog the operator cancelled. It looks the same to the
  // program as an empty queue, but only the empty queue is a failure.
  std::optional<std::string> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return answer;
}

void FakeToolkit::BeginWaitCursor() {
  if (!OnUiThread("BeginWaitCursor")) return;
  // The depth falls again in EndWaitCursor, while the count keeps the total: two nested pairs
  // leave depth 0 and count 2.
  ++waitCursorDepth_;
  ++waitCursorCount_;
}

void FakeToolkit::EndWaitCursor() {
  if (!OnUiThread("EndWaitCursor")) return;
  // Keeps an unmatched end from driving the depth below zero and upsetting later pairs.
  if (waitCursorDepth_ == 0) {
    ADD_FAILURE() << "FakeToolkit: EndWaitCursor without BeginWaitCursor";
    return;
  }
  --waitCursorDepth_;
}

Colour FakeToolkit::GetSystemColour(SystemColour which) { return colours_.at(which); }

// Throws because the program does not expect this call to return; the test has to catch
// FakeProcessExit. The code is stored first, so it can still be read after the stack has unwound.
void FakeToolkit::ExitProcess(int code) {
  exitCode_ = code;
  throw FakeProcessExit{code};
}

// --- scripting --------------------------------------------------------------

void FakeToolkit::OnModal(int templateId, ModalScript script) { modalScripts_[templateId] = std::move(script); }

// Adds an answer for the next unscripted box, whatever its text. Answers are used up in the order
// they were added, together with those that carry a matcher.
void FakeToolkit::ExpectBox(int answer) {
  std::lock_guard lock(mutex_);
  boxScripts_.push_back({std::nullopt, answer});
}

void FakeToolkit::ExpectBox(TextMatcher text, int answer) {
  std::lock_guard lock(mutex_);
  boxScripts_.push_back({std::move(text), answer});
}

// Assigned without the lock, so set it before a worker can open a box.
void FakeToolkit::AnswerQuestions(std::function<int(const std::string& text)> answer) {
  questionAnswer_ = std::move(answer);
}

void FakeToolkit::ExpectFileDialog(std::optional<std::string> answer) { fileAnswers_.push_back(std::move(answer)); }

void FakeToolkit::SetSystemColour(SystemColour which, Colour colour) { colours_[which] = colour; }

// --- the operator -----------------------------------------------------------

FakeToolkit::Window* FakeToolkit::OperableWindow(WindowId window) {
  // An unknown or destroyed window is reported by LiveWindow, but a hidden or disabled one gives a
  // plain null: an operator cannot act on it, and a test may want to prove just that.
  Window* w = LiveWindow(window, "an operator action");
  if (w == nullptr || !w->visible || !IsWindowEnabled(window)) return nullptr;
  return w;
}

// Window first, then control. A control missing from the template is a failure, while a hidden or
// disabled one only makes the action return false.
ControlState* FakeToolkit::OperableControl(WindowId window, int id, const char* operation) {
  if (OperableWindow(window) == nullptr) return nullptr;
  ControlState* c = LiveControl(window, id, operation);
  if (c == nullptr || !c->visible || !c->enabled) return nullptr;
  return c;
}

void FakeToolkit::CheckRadioGroup(Window& w, int id) {
  // The group runs over neighbouring radio buttons and ends where the next
  // group starts, as the auto radio buttons of a dialog behave.
  const auto& controls = w.tmpl->controls;
  // Searches the template and not the controls map, because groups depend on the order of the
  // controls there.
  const auto self = std::find_if(controls.begin(), controls.end(),
                                 [id](const ControlTemplate& c) { return c.id == id; });
  const auto isRadio = [](const ControlTemplate& c) { return c.kind == ControlKind::RadioButton; };
  // Walks back until the current button itself carries kGroupStart or the one before it is no
  // radio button.
  auto first = self;
  while (first != controls.begin() && (first->style & kGroupStart) == 0 && isRadio(*(first - 1))) --first;
  // Starts behind the clicked button, so that its own kGroupStart does not end the group at once.
  auto last = self + 1;
  while (last != controls.end() && isRadio(*last) && (last->style & kGroupStart) == 0) ++last;
  // With radio buttons 10 (group start), 11, 12 and 13 (group start), a click on 11 covers 10 to
  // 12: 11 becomes checked, 10 and 12 are cleared and 13 keeps its state.
  for (auto c = first; c != last; ++c) w.controls.at(c->id).checked = c->id == id;
}

bool FakeToolkit::Click(WindowId window, int id) {
  ControlState* c = OperableControl(window, id, "Click");
  if (c == nullptr || !IsClickable(c->kind)) return false;
  // Both kinds change state before WM_COMMAND goes out, so a handler that calls GetCheck sees the
  // new state. The result says that the click was possible, not that the handler used it.
  if (c->kind == ControlKind::RadioButton) CheckRadioGroup(windows_.at(window), id);
  if (c->kind == ControlKind::CheckBox) c->checked = !c->checked;
  Deliver(window, WM_COMMAND, static_cast<std::uintptr_t>(id), 0);
  return true;
}

bool FakeToolkit::ChooseMenuItem(WindowId window, int id) {
  Window* w = OperableWindow(window);
  if (w == nullptr || w->menuBar == kNoMenu) return false;
  const MenuId bar = w->menuBar;
  // Each popup hears that it opens before the operator sees its items.
  const std::vector<MenuStep> path = menus_.PathTo(bar, id);
  for (std::size_t step = 0; step + 1 < path.size(); ++step) {
    const MenuItemState* entry = menus_.At(path[step].menu, path[step].position);
    if (entry == nullptr || !entry->enabled) return false;
    const MenuId popup = entry->popup;
    windows_.at(window).handler->OnInitMenuPopup(popup, path[step].position, false);
    // Handlers may destroy the window while a popup opens; then there is nobody left to receive
    // the command.
    if (!windows_.contains(window) || windows_.at(window).destroyed) return false;
  }
  // Searched afresh because OnInitMenuPopup may have added, removed, moved or disabled items,
  // which would leave the earlier positions wrong.
  const std::vector<MenuStep> reached = menus_.PathTo(bar, id);
  if (reached.empty()) return false;
  // A disabled popup anywhere on the way blocks the choice just as a disabled item does.
  for (const MenuStep& step : reached)
    if (!menus_.At(step.menu, step.position)->enabled) return false;
  Deliver(window, WM_COMMAND, static_cast<std::uintptr_t>(id), 0);
  return true;
}

// Opens a popup without choosing from it, so a test can look at what the handler made of the items
// by then.
bool FakeToolkit::OpenPopup(WindowId window, int barPosition) {
  Window* w = OperableWindow(window);
  if (w == nullptr || w->menuBar == kNoMenu) return false;
  const MenuItemState* entry = menus_.At(w->menuBar, barPosition);
  if (entry == nullptr || entry->popup == kNoMenu || !entry->enabled) return false;
  w->handler->OnInitMenuPopup(entry->popup, barPosition, false);
  return true;
}

bool FakeToolkit::Scroll(WindowId window, int id, int code, int position) {
  // Hidden or disabled controls are refused quietly first; a control of the wrong kind is reported
  // by the next check.
  if (OperableControl(window, id, "Scroll") == nullptr) return false;
  ControlState* c = SliderOrScrollBar(window, id, "Scroll");
  if (c == nullptr) return false;
  SetControlPosition(*c, position);
  // Read back from the control before the handler runs, so the handler is told the position the
  // control took, which need not be the one requested.
  const int reached = c->position;
  IWindowHandler& handler = *windows_.at(window).handler;
  // The kind decides the direction: sliders report as horizontal and scroll bars as vertical.
  if (c->kind == ControlKind::Slider)
    handler.OnHScroll(id, code, reached);
  else
    handler.OnVScroll(id, code, reached);
  return true;
}

bool FakeToolkit::ScrollAndEnd(WindowId window, int id, int code, int position) {
  if (!Scroll(window, id, code, position)) return false;
  // The handler may have ended the page meanwhile; then nothing follows.
  const Window* w = Recorded(window);
  // Still true, since the scroll itself took place.
  if (w == nullptr || w->destroyed) return true;
  // Uses the position as it stands now, so a correction the handler made with SetPosition is kept
  // and not overwritten by the first value.
  return Scroll(window, id, SB_ENDSCROLL, Position(window, id));
}

bool FakeToolkit::ClickScrollArrow(WindowId window, int id, bool up) {
  if (OperableControl(window, id, "ClickScrollArrow") == nullptr) return false;
  // Passes the present position unchanged: the control does not move by itself, and a handler that
  // wants a step must react to the code and call SetPosition.
  return ScrollAndEnd(window, id, up ? SB_LINEUP : SB_LINEDOWN, Position(window, id));
}

bool FakeToolkit::ClickScrollTrough(WindowId window, int id, bool up) {
  if (OperableControl(window, id, "ClickScrollTrough") == nullptr) return false;
  return ScrollAndEnd(window, id, up ? SB_PAGEUP : SB_PAGEDOWN, Position(window, id));
}

// A full drag gives the handler three calls: SB_THUMBTRACK, then SB_THUMBPOSITION at the same
// position, then SB_ENDSCROLL. It breaks off if the window is destroyed on the way.
bool FakeToolkit::DragScrollThumb(WindowId window, int id, int position) {
  if (!Scroll(window, id, SB_THUMBTRACK, position)) return false;
  const Window* w = Recorded(window);
  if (w == nullptr || w->destroyed) return true;
  return ScrollAndEnd(window, id, SB_THUMBPOSITION, position);
}

// Sends IDCANCEL as a command and destroys nothing, so the handler decides whether the dialog
// ends.
bool FakeToolkit::PressEscape(WindowId window) {
  if (OperableWindow(window) == nullptr) return false;
  Deliver(window, WM_COMMAND, IDCANCEL, 0);
  return true;
}

bool FakeToolkit::Close(WindowId window) { return PressEscape(window); }

// The id goes to the handler without being looked up among the appended system menu items.
bool FakeToolkit::SystemCommand(WindowId window, unsigned id) {
  Window* w = OperableWindow(window);
  if (w == nullptr) return false;
  w->handler->OnSysCommand(id);
  return true;
}

// --- queries ----------------------------------------------------------------

const ControlState& FakeToolkit::Control(WindowId window, int id) const {
  // The method returns a reference, so a miss needs an object that outlives the call. The test
  // then goes on with default values after the reported failure.
  static const ControlState kMissing;
  const Window* w = Recorded(window);
  if (w == nullptr) return kMissing;
  const auto it = w->controls.find(id);
  if (it != w->controls.end()) return it->second;
  ADD_FAILURE() << "FakeToolkit: " << Describe(*w) << ": the template has no control " << id;
  return kMissing;
}

std::vector<std::vector<std::string>> FakeToolkit::TableRows(WindowId window, int id) const {
  const ControlState& c = Control(window, id);
  if (c.kind != ControlKind::Table) {
    ADD_FAILURE() << "FakeToolkit: control " << id << " is not a table";
    return {};
  }
  return TableCells(c.text);
}

const std::string& FakeToolkit::Caption(WindowId window) const {
  static const std::string kNone;
  const Window* w = Recorded(window);
  return w != nullptr ? w->caption : kNone;
}

// Looks at the window's own flag alone; a hidden parent does not make its children count as
// hidden.
bool FakeToolkit::IsWindowVisible(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr && !w->destroyed && w->visible;
}

bool FakeToolkit::IsWindowEnabled(WindowId window) const {
  const Window* w = Recorded(window);
  if (w == nullptr || w->destroyed) return false;
  // A modal dialog disables the top-level window that owns it.
  const WindowId top = TopLevel(window);
  // With dialog 2 owned by window 1 and in its modal loop, 1 and its kChild pages are disabled.
  // Dialog 2 is left out by its id, and its own pages stay enabled because their top level is 2,
  // not 1.
  for (const auto& [id, other] : windows_)
    if (other.inModalLoop && !other.destroyed && id != window && other.parent != kNoWindow &&
        TopLevel(other.parent) == top)
      return false;
  return true;
}

Rect FakeToolkit::WindowRect(WindowId window) const {
  const Window* w = Recorded(window);
  if (w == nullptr) return {};
  // The size comes from the template, so MoveWindow shifts the rectangle but does not resize it.
  const Rect size = ModelPixels(0, 0, w->tmpl->width, w->tmpl->height);
  return {w->x, w->y, w->x + size.Width(), w->y + size.Height()};
}

int FakeToolkit::Icon(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr ? w->icon : 0;
}

std::vector<MenuItemState> FakeToolkit::SystemMenu(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr ? w->systemMenu : std::vector<MenuItemState>{};
}

WindowId FakeToolkit::Parent(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr ? w->parent : kNoWindow;
}

// Ended and destroyed are separate states: a dialog has ended once EndDialog stored a result, and
// a window destroyed without one does not count as ended.
bool FakeToolkit::IsEnded(WindowId window) const { return EndResult(window).has_value(); }

std::optional<int> FakeToolkit::EndResult(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr ? w->result : std::nullopt;
}

// An unknown window is reported and then counts as destroyed.
bool FakeToolkit::IsDestroyed(WindowId window) const {
  const Window* w = Recorded(window);
  return w == nullptr || w->destroyed;
}

WindowId FakeToolkit::WindowFor(int templateId) const {
  // Goes from the highest id down, so the newest live window wins when several share a template.
  // Finding none is no failure, which lets a test ask repeatedly until the window appears.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (!it->second.destroyed && it->second.tmpl->templateId == templateId) return it->first;
  return kNoWindow;
}

std::vector<std::string> FakeToolkit::BarCaptions(WindowId window) const {
  std::vector<std::string> captions;
  const Window* w = Recorded(window);
  if (w == nullptr || w->menuBar == kNoMenu) return captions;
  for (const MenuItemState& item : menus_.Items(w->menuBar)) captions.push_back(item.text);
  return captions;
}

std::vector<MenuItemState> FakeToolkit::PopupItems(WindowId window, int barPosition) const {
  const Window* w = Recorded(window);
  const MenuItemState* entry =
      w != nullptr && w->menuBar != kNoMenu ? menus_.At(w->menuBar, barPosition) : nullptr;
  if (entry == nullptr || entry->popup == kNoMenu) {
    ADD_FAILURE() << "FakeToolkit: window " << window << " has no popup at bar position " << barPosition;
    return {};
  }
  return menus_.Items(entry->popup);
}

// Takes the menu id directly, so it also serves menus that are not attached to a window's bar.
std::vector<MenuItemState> FakeToolkit::MenuItems(MenuId menu) const {
  if (menus_.Exists(menu)) return menus_.Items(menu);
  ADD_FAILURE() << "FakeToolkit: no menu " << menu;
  return {};
}

bool FakeToolkit::IsBarPositionEnabled(WindowId window, int barPosition) const {
  const Window* w = Recorded(window);
  const MenuItemState* entry =
      w != nullptr && w->menuBar != kNoMenu ? menus_.At(w->menuBar, barPosition) : nullptr;
  if (entry == nullptr) {
    ADD_FAILURE() << "FakeToolkit: window " << window << " has no bar position " << barPosition;
    return false;
  }
  return entry->enabled;
}

// Searches the whole bar, popups included, and returns a copy. A missing item gives nullopt
// without a failure, so a test can check for absence.
std::optional<MenuItemState> FakeToolkit::MenuItem(WindowId window, int id) const {
  const Window* w = Recorded(window);
  if (w == nullptr || w->menuBar == kNoMenu) return std::nullopt;
  const std::vector<MenuStep> path = menus_.PathTo(w->menuBar, id);
  if (path.empty()) return std::nullopt;
  return *menus_.At(path.back().menu, path.back().position);
}

int FakeToolkit::DrawMenuBarCount(WindowId window) const {
  const Window* w = Recorded(window);
  return w != nullptr ? w->drawMenuBarCount : 0;
}

// Copied under the lock, because a worker may be adding a box at the same moment.
std::vector<RecordedBox> FakeToolkit::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::size_t FakeToolkit::BoxCount() const {
  std::lock_guard lock(mutex_);
  return boxes_.size();
}

}  // namespace kelm::test
