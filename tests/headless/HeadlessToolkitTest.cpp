/*
 * Drives HeadlessToolkit, which keeps windows, controls and menus as plain data and lets a policy
 * answer the boxes a person would normally see. A recording handler turns what reaches a window
 * into short strings, so a test can compare a whole history at once. Posted messages wait in a
 * queue until DeliverPosted or a modal loop hands them over, while SendMessage goes straight to
 * the handler. The handler ends its dialog on one particular message, and that is what lets a
 * modal loop return. Boxes are checked by the answer returned and by the line left in the log.
 */
#include "headless/HeadlessToolkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelm {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

enum : int { kText = 10, kCheck, kBar, kButton, kHidden };
// Both lie above WM_USER, clear of WM_COMMAND, and are logged with WM_USER taken off: kTick with
// wParam 7 becomes "50/7".
constexpr unsigned kTick = WM_USER + 50;
constexpr unsigned kLast = WM_USER + 51;

constexpr std::uint32_t V = kVisible;
constexpr std::array kControls = {
    ControlTemplate{kText, ControlKind::Static, "Ready", 10, 10, 100, 8, V},
    ControlTemplate{kCheck, ControlKind::CheckBox, "Gain 2", 10, 20, 60, 10, V | kTabStop},
    ControlTemplate{kBar, ControlKind::ProgressBar, "", 10, 40, 120, 10, V},
    ControlTemplate{kButton, ControlKind::PushButton, "Start", 10, 60, 40, 14, V | kDisabled},
    ControlTemplate{kHidden, ControlKind::PushButton, "Stop", 60, 60, 40, 14, 0},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 0, 80, 140, 1, V},
};
const DialogTemplate kWindow{700, "Run", 140, 90, "MS Sans Serif", 8, kSystemMenu, kControls};
// A child with no title or controls, created inside a kWindow to see that it is destroyed with its
// parent.
const DialogTemplate kPage{701, nullptr, 40, 20, "MS Sans Serif", 8, kChild, {}};

// Writes down what reaches the window; ends the dialog on kLast.
class Handler : public IWindowHandler {
 public:
  explicit Handler(IToolkit& toolkit) : toolkit_(toolkit) {}
  // Keeps the handle that OnMessage and OnDestroy need, then runs onInit if a test has set one; an
  // empty std::function would throw when called.
  bool OnInitDialog(WindowId self) override {
    window = self;
    if (onInit) onInit(self);
    return true;
  }
  bool OnCommand(int id) override {
    events.push_back("command " + std::to_string(id));
    return true;
  }
  // Ends the dialog on kLast with wParam as its result, so a test picks what RunModalLoop returns.
  // The 5 has no meaning beyond being recognisable when SendMessage passes it back.
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
    events.push_back(std::to_string(msg - WM_USER) + "/" + std::to_string(wParam));
    if (msg == kLast) toolkit_.EndDialog(window, static_cast<int>(wParam));
    return 5;
  }
  // Reads the text during the call itself, since the control is no longer there to ask afterwards.
  void OnDestroy() override {
    events.push_back("destroy");
    textAtDestroy = toolkit_.GetControlText(window, kText);
  }

  WindowId window = kNoWindow;
  std::function<void(WindowId)> onInit;
  std::vector<std::string> events;
  std::string textAtDestroy;

 private:
  IToolkit& toolkit_;
};

class HeadlessToolkitTest : public testing::Test {
 protected:
  // Declared in order of need: the toolkit is given log and the handler is given the toolkit, and
  // destruction runs the other way round.
  std::ostringstream log;
  HeadlessToolkit toolkit{"Trimin", log};
  Handler handler{toolkit};
};

// The window holds what its template says and what the program set, and
// its pages and what is still posted go with it.
TEST_F(HeadlessToolkitTest, AWindowIsItsTemplateAsDataUntilItIsDestroyed) {
  const WindowId w = toolkit.CreateDialogWindow(kWindow, handler, kNoWindow);
  ASSERT_EQ(handler.window, w);
  EXPECT_EQ(toolkit.WindowFor(700), w);
  EXPECT_EQ(toolkit.GetControlText(w, kText), "Ready");
  EXPECT_FALSE(toolkit.Control(w, kButton)->enabled);
  EXPECT_FALSE(toolkit.Control(w, kHidden)->visible);
  EXPECT_EQ(toolkit.GetControlRect(w, kButton), ModelPixels(10, 60, 40, 14));
  toolkit.MoveWindow(w, 100, 50);
  // The sizes fit 6/4 pixels across and 13/8 down per dialog unit: 140 gives 210, and 90 gives
  // 146.25, cut to 146.
  EXPECT_EQ(toolkit.GetWindowRect(w), (Rect{100, 50, 100 + 210, 50 + 146}));

  toolkit.SetControlText(w, kText, "Point 1 of 5");
  toolkit.SetCheck(w, kCheck, true);
  toolkit.EnableControl(w, kButton, true);
  toolkit.SetRange(w, kBar, 0, 12, true);
  toolkit.SetPosition(w, kBar, 30, true);
  EXPECT_TRUE(toolkit.GetCheck(w, kCheck));
  EXPECT_TRUE(toolkit.Control(w, kButton)->enabled);
  EXPECT_EQ(toolkit.GetPosition(w, kBar), 12) << "a position stays inside the range";
  toolkit.SetPosition(w, kText, 3, true);
  EXPECT_EQ(toolkit.GetPosition(w, kText), 0) << "a static has no position";
  // Ids the template lacks and windows that never were change nothing.
  toolkit.SetControlText(w, 999, "x");
  EXPECT_EQ(toolkit.GetControlText(w, 999), "");
  EXPECT_EQ(toolkit.GetControlText(4242, kText), "");

  const MenuId bar = toolkit.CreateMenuBar();
  const MenuId popup = toolkit.CreatePopupMenu();
  toolkit.AppendMenuItem(popup, 35103, "&Automatic...");
  toolkit.AppendPopup(bar, popup, "&Calibration");
  toolkit.SetWindowMenu(w, bar);
  // The item sits in the popup, not in the bar itself, so disabling it through the bar needs a
  // search of the submenus.
  toolkit.EnableMenuItemById(bar, 35103, false);
  EXPECT_EQ(toolkit.GetSubMenu(toolkit.GetWindowMenu(w), 0), popup);
  EXPECT_FALSE(toolkit.Menus().Items(popup).at(0).enabled);

  Handler pageHandler(toolkit);
  const WindowId page = toolkit.CreateDialogWindow(kPage, pageHandler, w);
  // Left undelivered on purpose: the window goes away with this post still queued, and it is one
  // of the two counted below.
  toolkit.PostMessage(w, kTick, 1, 0);
  toolkit.DestroyWindow(w);
  EXPECT_EQ(handler.textAtDestroy, "Point 1 of 5") << "controls are readable in OnDestroy";
  EXPECT_THAT(pageHandler.events, ElementsAre("destroy"));
  EXPECT_EQ(toolkit.Control(page, kText), nullptr);
  EXPECT_EQ(toolkit.WindowFor(700), kNoWindow);

  // The post for the gone window is dropped; the loop of another one goes on.
  Handler other(toolkit);
  const WindowId next = toolkit.CreateDialogWindow(kWindow, other, kNoWindow);
  EXPECT_NE(next, w) << "handles are never reused";
  toolkit.PostMessage(next, kTick, 7, 0);
  EXPECT_EQ(toolkit.DeliverPosted(), 2) << "the post for the gone window counts, dropped";
  toolkit.PostMessage(next, kLast, IDOK, 0);
  EXPECT_EQ(toolkit.RunModalLoop(next), IDOK);
  EXPECT_THAT(handler.events, ElementsAre("destroy"));
  EXPECT_THAT(other.events, ElementsAre("50/7", "51/1", "destroy"));
}

// A worker's posts reach the modal loop in order; the loop ends with
// EndDialog and returns its result. A nested loop delivers to every window.
TEST_F(HeadlessToolkitTest, AWorkerPostingIntoAModalLoopIsHeardInOrderUntilTheDialogEnds) {
  std::unique_ptr<WorkerThread> worker;
  handler.onInit = [&](WindowId self) {
    // self is copied because onInit's parameter is gone once it returns, while the worker may
    // still be posting.
    worker = toolkit.StartWorker([&, self] {
      for (unsigned i = 0; i < 100; ++i) toolkit.PostMessage(self, kTick, i, 0);
      toolkit.PostMessage(self, WM_COMMAND, 77, 0);
      toolkit.PostMessage(self, kLast, 42, 0);
      toolkit.PostMessage(self, kTick, 999, 0);  // after the end: dropped
    });
  };
  const WindowId w = toolkit.CreateDialogWindow(kWindow, handler, kNoWindow);
  EXPECT_EQ(toolkit.RunModalLoop(w), 42);
  worker->Join();
  // A hundred ticks, the command, kLast and the destroy; a late 999 would make it 104.
  ASSERT_EQ(handler.events.size(), 100u + 3u);
  for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(handler.events[i], "50/" + std::to_string(i));
  EXPECT_EQ(handler.events[100], "command 77");
  EXPECT_EQ(handler.events[101], "51/42");
  EXPECT_EQ(handler.events[102], "destroy");

  // A modal loop inside a handler: the outer window still hears its posts.
  Handler outer(toolkit), inner(toolkit);
  const WindowId o = toolkit.CreateDialogWindow(kWindow, outer, kNoWindow);
  const WindowId i = toolkit.CreateDialogWindow(kWindow, inner, o);
  toolkit.PostMessage(o, kTick, 1, 0);
  toolkit.PostMessage(i, kLast, IDCANCEL, 0);
  toolkit.PostMessage(o, kLast, IDOK, 0);
  // Delivers the outer tick, then the inner kLast, and stops there; the outer window's own kLast
  // stays queued for its loop.
  EXPECT_EQ(toolkit.RunModalLoop(i), IDCANCEL);
  EXPECT_THAT(outer.events, ElementsAre("50/1"));
  // Overtakes the kLast still queued for this window, which is why "50/2" comes before "51/1"
  // below.
  EXPECT_EQ(toolkit.SendMessage(o, kTick, 2, 0), 5) << "SendMessage is handled at once";
  EXPECT_EQ(toolkit.RunModalLoop(o), IDOK);
  EXPECT_THAT(outer.events, ElementsAre("50/1", "50/2", "51/1", "destroy"));
}

// Nobody is there: OK to a notice, the answer that changes nothing to a
// question, no file; each on one line of the log.
TEST_F(HeadlessToolkitTest, TheCautiousPolicyAnswersNoticesOkAndQuestionsNoOrCancel) {
  const struct {
    BoxButtons buttons;
    int answer;
    const char* logged;
  } cases[] = {
      {BoxButtons::Ok, IDOK, "[OK]"},
      {BoxButtons::OkCancel, IDCANCEL, "[Cancel]"},
      {BoxButtons::YesNo, IDNO, "[No]"},
      {BoxButtons::YesNoCancel, IDCANCEL, "[Cancel]"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, as the whole log is compared; the line break in the question must
    // come out as a space.
    log.str("");
    EXPECT_EQ(toolkit.MessageBox(kNoWindow, "Warning: Do you want to backup existing\ncalibration constants?",
                                 c.buttons, BoxIcon::Exclamation),
              c.answer);
    EXPECT_EQ(log.str(), std::string("Trimin: Warning: Do you want to backup existing calibration constants? ") +
                             c.logged + "\n");
  }
  log.str("");
  FileDialogRequest backup;
  backup.open = false;
  backup.title = "Backup Calibration Constants";
  backup.initialName = "board3.cal";
  EXPECT_EQ(toolkit.FileDialog(backup), std::nullopt);
  EXPECT_EQ(log.str(), "Trimin: Backup Calibration Constants: [Cancel]\n");

  // A policy's answer the box has no button for counts as the cautious one.
  toolkit.SetBoxPolicy([](const std::string&, BoxButtons, BoxIcon) { return IDYES; });
  EXPECT_EQ(toolkit.MessageBox(kNoWindow, "Saved", BoxButtons::Ok, BoxIcon::None), IDOK);
  toolkit.SetFileDialogPolicy([](const FileDialogRequest& r) { return "/tmp/" + r.initialName; });
  EXPECT_EQ(toolkit.FileDialog(backup), "/tmp/board3.cal");
}

// Boxes asked on workers are answered on the asking thread, one at a time,
// and each line of the log stays whole.
TEST_F(HeadlessToolkitTest, BoxesFromWorkersAreAnsweredOnTheirThreadsOneAtATime) {
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread::id> askers;
  toolkit.SetBoxPolicy([&](const std::string& text, BoxButtons, BoxIcon) {
    // fetch_add returns the count before it was raised, so anything but 0 means another policy
    // call is still running.
    if (inside.fetch_add(1) != 0) ++overlaps;
    // Needs no lock of its own only because the toolkit makes policy calls one at a time;
    // overlapping calls would race on this vector.
    askers.push_back(std::this_thread::get_id());
    inside.fetch_sub(1);
    return text.starts_with("Yes") ? IDYES : IDNO;
  });
  // Sized up front so that each worker writes its own element and the vector never moves under
  // them.
  std::vector<int> answers(8);
  {
    // Nothing calls Join, so the checks after this block rely on the destruction of these handles
    // to wait for the workers.
    std::vector<std::unique_ptr<WorkerThread>> workers;
    for (int i = 0; i < 8; ++i)
      workers.push_back(toolkit.StartWorker([&, i] {
        answers[static_cast<std::size_t>(i)] =
            toolkit.MessageBox(kNoWindow, i % 2 == 0 ? "Yes please" : "No thanks", BoxButtons::YesNo,
                               BoxIcon::Question);
      }));
  }
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(askers.size(), 8u);
  for (std::thread::id asker : askers) EXPECT_NE(asker, std::this_thread::get_id());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)], i % 2 == 0 ? IDYES : IDNO);
  std::istringstream lines(log.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_THAT(line, testing::AnyOf(testing::Eq("Trimin: Yes please [Yes]"), testing::Eq("Trimin: No thanks [No]")));
  EXPECT_EQ(count, 8);
}

}  // namespace
}  // namespace kelm
