/*
 * Turns calls that name windows, controls and menus by number into work on Qt widgets, and Qt
 * signals back into calls on the window's handler. CreateDialogWindow enters a widget and its
 * handler in windows_; from then on lookups go through Window, Handler or Control, which give null
 * for an id that is gone, so late calls do nothing. Posted messages travel through queue_ and sent
 * ones go straight on, both ending in Deliver. Once EndSession sets ending_, boxes answer as
 * dismissed and the modal dialogs are asked to cancel from the innermost outwards.
 */
#include "gui/QtToolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QShortcut>
#include <QSlider>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "gui/ColorLabel.h"
#include "gui/DialogUnits.h"
#include "gui/FileDialogSetup.h"
#include "gui/TableControl.h"

namespace kelm {
namespace {

// The length is passed along, so a zero byte inside the text does not end it early.
QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

// Right and bottom lie one past the last pixel. QRect::right() is left + width - 1, so it is not
// used: a rectangle at 10 with width 100 gives 110 here, where QRect would say 109.
Rect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Exclamation: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Stop: return QMessageBox::Critical;
    case BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok: return QMessageBox::Ok;
    case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// The answer of a box that was closed without a button: Cancel where the box
// has one, No for a plain question, OK for a notice.
int DismissedAnswer(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok: return IDOK;
    case BoxButtons::YesNo: return IDNO;
    case BoxButtons::OkCancel:
    case BoxButtons::YesNoCancel: break;
  }
  return IDCANCEL;
}

// A result that is none of the four buttons counts as a box closed without one, so the answer then
// depends on which buttons it offered.
int ToAnswer(int button, BoxButtons buttons) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return DismissedAnswer(buttons);
  }
}

// Needs the application object to exist; its thread is taken as the UI thread.
bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Carries one window message through Qt's event queue. It holds the window's id and not a pointer,
// so the window may go away before delivery.
struct PostedMessage : QEvent {
  static Type Kind() {
    // registerEventType() hands out a new number on each call, so the first is kept. Poster and
    // receiver must compare the same number, or the message would not be recognised.
    static const Type kind = static_cast<Type>(registerEventType());
    return kind;
  }
  PostedMessage(WindowId w, unsigned m, std::uintptr_t wp, std::intptr_t lp)
      : QEvent(Kind()), window(w), msg(m), wParam(wp), lParam(lp) {}
  WindowId window;
  unsigned msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

}  // namespace

// Lives on the UI thread; posted events reach it in the order they were posted.
class QtToolkit::MessageQueue : public QObject {
 public:
  explicit MessageQueue(QtToolkit& toolkit) : toolkit_(toolkit) {}

  // Events of other kinds go to QObject, which needs them for its own work, queued calls among
  // them. Qt deletes the event after delivery.
  bool event(QEvent* event) override {
    if (event->type() != PostedMessage::Kind()) return QObject::event(event);
    const auto* message = static_cast<PostedMessage*>(event);
    toolkit_.Deliver(message->window, message->msg, message->wParam, message->lParam);
    return true;
  }

 private:
  QtToolkit& toolkit_;
};

QtToolkit::QtToolkit() : queue_(std::make_unique<MessageQueue>(*this)) {
  // Windows come and go as the program says; hiding the last one must not
  // end the event loops.
  QApplication::setQuitOnLastWindowClosed(false);
  // This connection has no receiver object that would end it, so the destructor has to disconnect
  // it.
  quitConnection_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     [this] { Shutdown(); });
}

// Boxes are closed first and the quit signal is cut off before any member goes, since its lambda
// uses this object.
QtToolkit::~QtToolkit() {
  Shutdown();
  QObject::disconnect(quitConnection_);
  std::vector<QPointer<TemplateWindow>> windows;
  // Deleting a parent also deletes its children. The QPointers turn null when that happens, and
  // deleting null does nothing, so no widget is deleted twice.
  for (auto& [id, entry] : windows_) windows.push_back(entry.widget);
  // Emptied before the widgets are deleted, so a signal sent during deletion finds no handler.
  windows_.clear();
  // Parents go first and take their pages and owned windows with them.
  for (QPointer<TemplateWindow>& widget : windows) delete widget.data();
  // Override cursors belong to the application and would outlast the toolkit; each one still open
  // is taken back.
  for (; waitCursorDepth_ > 0; --waitCursorDepth_) QApplication::restoreOverrideCursor();
}

void QtToolkit::SetImageProvider(ImageSource provider, ImageNames names) {
  provider_ = std::move(provider);
  imageNames_ = std::move(names);
  // The cached pictures came from the previous provider.
  images_.clear();
}

// Each resource is asked for once until the provider changes. A null pixmap is cached as well, so
// an unknown number does not reach the provider again.
QPixmap QtToolkit::Image(int resource) {
  const auto it = images_.find(resource);
  if (it != images_.end()) return it->second;
  QPixmap image = provider_ ? provider_(resource) : QPixmap();
  images_.emplace(resource, image);
  return image;
}

void QtToolkit::AddShortcut(WindowId window, const QKeySequence& keys, int commandId) {
  TemplateWindow* widget = Window(window);
  if (widget == nullptr) return;
  // The widget owns the shortcut, which therefore ends with it, and the lambda's bare pointer
  // cannot outlive the widget.
  auto* shortcut = new QShortcut(keys, widget);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, widget,
                   [widget, commandId] { widget->DeliverCommand(commandId); });
}

// Null both for an unknown id and for a widget that Qt has already deleted, for example along with
// its parent.
TemplateWindow* QtToolkit::Window(WindowId window) const {
  const auto it = windows_.find(window);
  return it != windows_.end() ? it->second.widget.data() : nullptr;
}

// Stricter than Window(): also null once destruction has begun. During OnDestroy a handler can
// still reach its controls, but gets no further commands or messages.
IWindowHandler* QtToolkit::Handler(WindowId window) const {
  const auto it = windows_.find(window);
  return it != windows_.end() && !it->second.destroying && it->second.widget ? it->second.handler : nullptr;
}

QWidget* QtToolkit::Control(WindowId window, int id) const {
  const TemplateWindow* widget = Window(window);
  return widget != nullptr ? widget->Control(id) : nullptr;
}

// Runs on aboutToQuit, in the destructor and in ExitProcess, so it can be called more than once.
void QtToolkit::Shutdown() { boxes_.Close(); }

// --- windows ---------------------------------------------------------------

void QtToolkit::Connect(TemplateWindow* widget) {
  const WindowId id = widget->Id();
  // The lambdas keep the id and look the handler up for each signal. A stored handler pointer
  // could be used after DestroyWindow, when the handler may be gone.
  QObject::connect(widget, &TemplateWindow::Command, widget, [this, id](int command) {
    if (IWindowHandler* handler = Handler(id)) handler->OnCommand(command);
  });
  QObject::connect(widget, &TemplateWindow::SystemCommand, widget, [this, id](unsigned command) {
    if (IWindowHandler* handler = Handler(id)) handler->OnSysCommand(command);
  });
  QObject::connect(widget, &TemplateWindow::MenuPopupAboutToShow, widget, [this, id](MenuId popup, int position) {
    if (IWindowHandler* handler = Handler(id)) handler->OnInitMenuPopup(popup, position, false);
  });
  QObject::connect(widget, &TemplateWindow::Scrolled, widget,
                   [this, id](int control, bool vertical, int code, int position) {
                     IWindowHandler* handler = Handler(id);
                     if (handler == nullptr) return;
                     if (vertical)
                       handler->OnVScroll(control, code, position);
                     else
                       handler->OnHScroll(control, code, position);
                   });
}

// Gives kNoWindow when a parent is named but no longer exists. The handler is kept by address, so
// it must live until its window is destroyed.
WindowId QtToolkit::CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler, WindowId parent) {
  TemplateWindow* parentWidget = nullptr;
  if (parent != kNoWindow) {
    parentWidget = Window(parent);
    if (parentWidget == nullptr) return kNoWindow;
  }
  // Ids count upwards and are not handed out again, so an old id cannot reach a newer window.
  const WindowId id = nextWindow_++;
  auto* widget =
      new TemplateWindow(id, tmpl, [this](int resource) { return Image(resource); }, imageNames_, parentWidget);
  // Entered and connected before OnInitDialog runs, because the handler already works on its
  // window and controls by id there.
  windows_.emplace(id, Entry{widget, &handler, parent});
  Connect(widget);
  // A page shows with the window it sits in; a top-level window shows when
  // the program shows it or runs it.
  if (widget->IsChildPage()) widget->show();
  // OnInitDialog runs program code that may destroy the window, so the widget is checked again
  // before it gets the focus.
  QPointer<TemplateWindow> created = widget;
  // A page that keeps the default focus gets it on its first control, so the
  // keyboard works on it without a click.
  if (handler.OnInitDialog(id) && created && created->IsChildPage()) created->FocusFirstTabStop();
  return id;
}

// Runs the dialog, destroys it and returns its result. The result is IDCANCEL if the window does
// not exist, vanished during the loop or ended without one.
int QtToolkit::RunModalLoop(WindowId window) {
  QPointer<TemplateWindow> widget = Window(window);
  if (!widget) return IDCANCEL;
  // The innermost dialog is at the back, the one CancelInnermostModal picks.
  modal_.push_back(window);
  // Does nothing unless the session is ending. In that case the queued cancel is delivered once
  // exec() processes events, so a dialog opened this late closes too.
  CancelInnermostModal();
  // A dialog that ended itself while it was set up never shows.
  if (!widget->EndResult()) widget->exec();
  std::erase(modal_, window);
  const int result = widget && widget->EndResult() ? *widget->EndResult() : IDCANCEL;
  DestroyWindow(window);
  // Passes the cancel on to the next dialog outwards: with 3 and 7 open, 7 is cancelled first, and
  // its return here queues the cancel for 3.
  CancelInnermostModal();
  return result;
}

// Does not destroy the window; RunModalLoop does that after it has read the result.
void QtToolkit::EndDialog(WindowId window, int result) {
  if (TemplateWindow* widget = Window(window)) widget->End(result);
}

void QtToolkit::DestroyWindow(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.destroying) return;
  // Set before OnDestroy, so that a call to DestroyWindow from inside it returns at once instead
  // of notifying the handler twice.
  it->second.destroying = true;
  it->second.handler->OnDestroy();
  // Gathered into a list first, because each recursive call erases entries from windows_ and would
  // upset a loop over it. Gathering after OnDestroy takes in windows that it opened or closed.
  std::vector<WindowId> children;
  for (const auto& [id, entry] : windows_)
    if (entry.parent == window) children.push_back(id);
  for (WindowId child : children) DestroyWindow(child);
  // Looked up again, since OnDestroy and the children's destruction have changed windows_ in the
  // meantime.
  it = windows_.find(window);
  QPointer<TemplateWindow> widget = it->second.widget;
  // From here the id is unknown, so signals set off by hiding the widget go nowhere.
  windows_.erase(it);
  // Later: the window may be destroyed from one of its own signals.
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
}

void QtToolkit::ShowWindow(WindowId window, bool show) {
  if (TemplateWindow* widget = Window(window)) widget->setVisible(show);
}

void QtToolkit::SetWindowText(WindowId window, const std::string& caption) {
  if (TemplateWindow* widget = Window(window)) widget->setWindowTitle(ToQString(caption));
}

// For a top-level window this places the corner of the frame, the same corner GetWindowRect
// reports.
void QtToolkit::MoveWindow(WindowId window, int x, int y) {
  if (TemplateWindow* widget = Window(window)) widget->move(x, y);
}

// A page is measured within its parent, a top-level window on the screen with its frame. A
// minimized or maximized window reports its normal place, not the current one.
Rect QtToolkit::GetWindowRect(WindowId window) {
  const TemplateWindow* widget = Window(window);
  if (widget == nullptr) return {};
  if (widget->IsChildPage()) return ToRect(widget->geometry());
  QRect frame = widget->frameGeometry();
  if (widget->isMinimized() || widget->isMaximized()) {
    const QRect client = widget->geometry();
    // normalGeometry() leaves out the frame, so the present border widths are added. With the
    // frame's left at 92 and the client's at 100 the offset is -8, and a normal left of 200
    // becomes 192.
    frame = widget->normalGeometry().adjusted(frame.left() - client.left(), frame.top() - client.top(),
                                              frame.right() - client.right(), frame.bottom() - client.bottom());
  }
  return ToRect(frame);
}

bool QtToolkit::HasSystemMenu(WindowId window) {
  const TemplateWindow* widget = Window(window);
  return widget != nullptr && (widget->Template().style & kSystemMenu) != 0;
}

// HasSystemMenu is false for a missing window, so the second lookup cannot be null.
void QtToolkit::AppendSystemMenuSeparator(WindowId window) {
  if (HasSystemMenu(window)) Window(window)->AppendSystemSeparator();
}

void QtToolkit::AppendSystemMenuItem(WindowId window, unsigned id, const std::string& text) {
  if (HasSystemMenu(window)) Window(window)->AppendSystemItem(id, ToQString(text));
}

void QtToolkit::SetWindowIcon(WindowId window, int iconResource) {
  if (TemplateWindow* widget = Window(window)) widget->setWindowIcon(QIcon(Image(iconResource)));
}

// --- controls ----------------------------------------------------------------

void QtToolkit::ShowControl(WindowId window, int id, bool show) {
  if (QWidget* control = Control(window, id)) control->setVisible(show);
}

void QtToolkit::EnableControl(WindowId window, int id, bool enable) {
  if (QWidget* control = Control(window, id)) control->setEnabled(enable);
}

// qobject_cast gives null for a null control, so a missing id falls through every branch, as does
// a control of another kind. Window() needs no check for a group box, which was found through that
// window.
void QtToolkit::SetControlText(WindowId window, int id, const std::string& text) {
  QWidget* control = Control(window, id);
  const QString value = ToQString(text);
  if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(value);
  else if (auto* group = qobject_cast<QGroupBox*>(control))
    Window(window)->SetGroupTitle(group, value);
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->setText(value);
  else if (auto* table = qobject_cast<TableControl*>(control))
    table->SetTableText(value);
}

// Empty for a missing control or one of a kind not listed, which the caller cannot tell from a
// control without text.
std::string QtToolkit::GetControlText(WindowId window, int id) {
  QWidget* control = Control(window, id);
  if (auto* label = qobject_cast<QLabel*>(control)) return ToStdString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return ToStdString(button->text());
  if (auto* group = qobject_cast<QGroupBox*>(control)) return ToStdString(group->title());
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return ToStdString(edit->text());
  if (auto* table = qobject_cast<TableControl*>(control)) return ToStdString(table->TableText());
  return {};
}

void QtToolkit::SetCheck(WindowId window, int id, bool checked) {
  if (TemplateWindow* widget = Window(window)) widget->SetCheck(id, checked);
}

bool QtToolkit::GetCheck(WindowId window, int id) {
  const auto* button = qobject_cast<QAbstractButton*>(Control(window, id));
  return button != nullptr && button->isChecked();
}

void QtToolkit::SetRightAlign(WindowId window, int id, bool right) {
  // Only the horizontal part is replaced; the mask carries the label's vertical alignment over.
  if (auto* label = qobject_cast<QLabel*>(Control(window, id)))
    label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | (label->alignment() & Qt::AlignVertical_Mask));
}

void QtToolkit::SetLabelAppearance(WindowId window, int id, const LabelAppearance& look) {
  if (auto* label = qobject_cast<ColorLabel*>(Control(window, id))) label->SetAppearance(look);
}

void QtToolkit::SetImage(WindowId window, int id, int bitmapResource) {
  if (QWidget* control = Control(window, id)) Window(window)->Factory().SetImage(control, bitmapResource);
}

void QtToolkit::SetRange(WindowId window, int id, int minimum, int maximum, bool /*redraw: Qt repaints*/) {
  QWidget* control = Control(window, id);
  if (auto* bar = qobject_cast<QProgressBar*>(control)) {
    // A progress bar keeps its value inside the range, as a slider does.
    const int position = std::clamp(bar->value(), minimum, std::max(minimum, maximum));
    // The position is worked out before this call, because setRange resets a bar whose value falls
    // outside the new range. A bar at 80 given 0 to 50 ends at 50. The std::max keeps the bounds
    // of std::clamp in order when maximum is below minimum.
    bar->setRange(minimum, maximum);
    bar->setValue(position);
    return;
  }
  auto* slider = qobject_cast<QAbstractSlider*>(control);
  if (slider == nullptr) return;
  // Sliders clamp their own value. The page step is set for a QSlider alone: 0 to 100 pages by 20,
  // while 0 to 3 would give 0 and is raised to 1.
  slider->setRange(minimum, maximum);
  // A trackbar pages by a fifth of its range.
  if (qobject_cast<QSlider*>(slider) != nullptr) slider->setPageStep(std::max(1, (maximum - minimum) / 5));
}

// QProgressBar ignores a value outside its range instead of limiting it, hence the clamp; a slider
// limits the value itself.
void QtToolkit::SetPosition(WindowId window, int id, int position, bool /*redraw: Qt repaints*/) {
  QWidget* control = Control(window, id);
  if (auto* bar = qobject_cast<QProgressBar*>(control))
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
  else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
    slider->setValue(position);
}

// The position the operator moved to, also while a notification about that
// move is being handled and the value has not caught up yet.
int QtToolkit::GetPosition(WindowId window, int id) {
  const QWidget* control = Control(window, id);
  if (const auto* bar = qobject_cast<const QProgressBar*>(control)) return bar->value();
  const auto* slider = qobject_cast<const QAbstractSlider*>(control);
  return slider != nullptr ? slider->sliderPosition() : 0;
}

Rect QtToolkit::GetControlRect(WindowId window, int id) {
  const QWidget* control = Control(window, id);
  return control != nullptr ? ToRect(control->geometry()) : Rect{};
}

// --- menus -------------------------------------------------------------------

MenuId QtToolkit::CreateMenuBar() { return menus_.CreateBar(); }
MenuId QtToolkit::CreatePopupMenu() { return menus_.CreatePopup(); }
void QtToolkit::AppendMenuItem(MenuId menu, int id, const std::string& text) { menus_.AppendItem(menu, id, text); }
void QtToolkit::AppendMenuSeparator(MenuId menu) { menus_.AppendSeparator(menu); }
void QtToolkit::AppendPopup(MenuId menu, MenuId popup, const std::string& text) {
  menus_.AppendPopup(menu, popup, text);
}
void QtToolkit::RemoveMenuItemAt(MenuId menu, int position) { menus_.RemoveAt(menu, position); }
int QtToolkit::GetMenuItemCount(MenuId menu) { return menus_.Count(menu); }
MenuId QtToolkit::GetSubMenu(MenuId menu, int position) { return menus_.SubMenu(menu, position); }

// The widget is given the bar's id too, which GetWindowMenu returns later.
void QtToolkit::SetWindowMenu(WindowId window, MenuId bar) {
  TemplateWindow* widget = Window(window);
  QMenuBar* menuBar = menus_.Bar(bar);
  if (widget != nullptr && menuBar != nullptr) widget->SetMenuBar(menuBar, bar);
}

MenuId QtToolkit::GetWindowMenu(WindowId window) {
  const TemplateWindow* widget = Window(window);
  return widget != nullptr ? widget->MenuBarId() : kNoMenu;
}

void QtToolkit::EnableMenuItemAt(MenuId menu, int position, bool enable) { menus_.EnableAt(menu, position, enable); }
void QtToolkit::EnableMenuItemById(MenuId menu, int id, bool enable) { menus_.EnableById(menu, id, enable); }
void QtToolkit::CheckMenuRadioItem(MenuId menu, int firstId, int lastId, int checkId) {
  menus_.CheckRadio(menu, firstId, lastId, checkId);
}
void QtToolkit::CheckMenuItem(MenuId menu, int id, bool checked) { menus_.Check(menu, id, checked); }

// Only asks for a repaint; changes to the entries were made when they were called for.
void QtToolkit::DrawMenuBar(WindowId window) {
  if (const TemplateWindow* widget = Window(window); widget != nullptr && widget->Bar() != nullptr)
    widget->Bar()->update();
}

// --- messages and threads ----------------------------------------------------

void QtToolkit::PostMessage(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  // May be called from any thread: postEvent is thread-safe and takes ownership of the event. The
  // handler runs later, on the queue's thread.
  QCoreApplication::postEvent(queue_.get(), new PostedMessage(window, msg, wParam, lParam));
}

// Calls the handler at once, in the calling thread, and returns its answer. It therefore overtakes
// messages that are posted but not yet delivered.
std::intptr_t QtToolkit::SendMessage(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return Deliver(window, msg, wParam, lParam);
}

std::intptr_t QtToolkit::Deliver(WindowId window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  IWindowHandler* handler = Handler(window);
  if (handler == nullptr) return 0;
  // The command id is in the low 16 bits of wParam, and the rest is dropped: 0x00010065 becomes
  // 0x65, command 101. The result is 1 if the handler took the command, otherwise 0.
  if (msg == WM_COMMAND) return handler->OnCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0;
  return handler->OnMessage(msg, wParam, lParam);
}

std::unique_ptr<WorkerThread> QtToolkit::StartWorker(std::function<void()> body) {
  return std::make_unique<WorkerThread>(std::move(body));
}

// --- boxes and dialogs -------------------------------------------------------

int QtToolkit::MessageBox(WindowId owner, const std::string& text, BoxButtons buttons, BoxIcon icon) {
  // Widgets may be used on the UI thread only, so another thread hands the work to boxes_. The
  // lambda holds its own copy of the text.
  if (OnUiThread()) return ShowBox(owner, text, buttons, icon);
  return boxes_.Ask([this, owner, text, buttons, icon] { return ShowBox(owner, text, buttons, icon); },
                    DismissedAnswer(buttons));
}

int QtToolkit::ShowBox(WindowId owner, const std::string& text, BoxButtons buttons, BoxIcon icon) {
  if (ending_) return DismissedAnswer(buttons);
  // On the heap: a handler run while the box waits may destroy the owner,
  // and the owner takes its box with it.
  QPointer<QMessageBox> box = new QMessageBox(ToQtIcon(icon), QApplication::applicationDisplayName(),
                                              ToQString(text), ToQtButtons(buttons), Window(owner));
  // Otherwise Qt guesses the format, and text that looks like markup would be rendered instead of
  // shown as written.
  box->setTextFormat(Qt::PlainText);
  // Runs an event loop of its own, so handlers, DestroyWindow and EndSession can all run before it
  // returns.
  const int button = box->exec();
  if (!box) return DismissedAnswer(buttons);
  delete box.data();
  // If the session began to end while the box was up, the answer is the dismissed one whatever was
  // pressed: IDNO for a Yes/No box.
  return ending_ ? DismissedAnswer(buttons) : ToAnswer(button, buttons);
}

std::optional<std::string> QtToolkit::FileDialog(const FileDialogRequest& request) {
  if (ending_) return std::nullopt;
  QFileDialog dialog;
  ConfigureFileDialog(dialog, request);
  // ending_ is tested again, since the session can end while the dialog is open; a path chosen
  // then is not used.
  if (dialog.exec() != QDialog::Accepted || ending_ || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  // The length compared below is in UTF-8 bytes, so a letter such as é counts as two.
  std::string path = ToStdString(dialog.selectedFiles().constFirst());
  // The program keeps paths in buffers of that size; a longer one would be
  // cut, so it is refused as the window system refuses it.
  if (static_cast<int>(path.size()) > request.maxPathLength) {
    ShowBox(kNoWindow,
            "The chosen path is longer than " + std::to_string(request.maxPathLength) + " characters:\n" + path,
            BoxButtons::Ok, BoxIcon::Exclamation);
    return std::nullopt;
  }
  return path;
}

// Calls nest: each one stacks another cursor, and the normal one returns after as many
// EndWaitCursor calls.
void QtToolkit::BeginWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++waitCursorDepth_;
}

void QtToolkit::EndWaitCursor() {
  // A surplus call is ignored, so it cannot remove an override cursor set elsewhere.
  if (waitCursorDepth_ == 0) return;
  QApplication::restoreOverrideCursor();
  --waitCursorDepth_;
}

// --- look and process --------------------------------------------------------

Colour QtToolkit::GetSystemColour(SystemColour which) {
  const QPalette palette = QApplication::palette();
  // Every value other than WindowText gets the button colour.
  return FromQColor(palette.color(which == SystemColour::WindowText ? QPalette::WindowText : QPalette::Button));
}

// Negative by the window system's convention, where a minus sign means character height and not
// cell height: a font of 11 pixels gives -11.
int QtToolkit::GetDefaultFontHeight() { return -QFontInfo(DialogUnits::StockFont()).pixelSize(); }

// ending_ has to be set first: the dialogs closed below return into code that tests it, and no new
// box may open in the meantime.
void QtToolkit::EndSession() {
  ending_ = true;
  boxes_.Close();
  // Each dismissed dialog returns from its own exec(); the answers above
  // tell its caller it was dismissed.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Only message and file dialogs are closed directly. Windows made from templates are left to
    // the cancel command below, so that their handlers take part.
    if (qobject_cast<QMessageBox*>(widget) != nullptr || qobject_cast<QFileDialog*>(widget) != nullptr)
      static_cast<QDialog*>(widget)->done(QDialog::Rejected);
  }
  CancelInnermostModal();
}

void QtToolkit::CancelInnermostModal() {
  if (!ending_) return;
  // Looked up when it is delivered, not now: a window opened meanwhile
  // inside this one is the one to end first.
  QMetaObject::invokeMethod(
      queue_.get(),
      [this] {
        // insert() reports false for an id already in cancelled_, so a dialog is asked only once,
        // however many requests are queued for it.
        if (modal_.empty() || !cancelled_.insert(modal_.back()).second) return;
        // Reaches the handler's OnCommand like a press of Cancel, so the program's own cancel path
        // runs.
        Deliver(modal_.back(), WM_COMMAND, IDCANCEL, 0);
      },
      Qt::QueuedConnection);
}

// std::exit does not unwind the stack, so a toolkit held in a local variable would not be
// destroyed. The boxes are therefore closed and the output flushed here first.
void QtToolkit::ExitProcess(int code) {
  Shutdown();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace kelm
