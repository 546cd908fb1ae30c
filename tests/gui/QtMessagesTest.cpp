/*
 * Checks how the toolkit carries messages, boxes and the end of a session between worker threads,
 * modal loops and the UI thread. The tests themselves run on the UI thread: workers post or ask
 * through the toolkit, and the results show once the test runs the event loop or sits in a modal
 * call. Each test starts with one dialog whose handler records what reaches it. Where a modal call
 * blocks the test, a zero-delay timer or box answerer set up beforehand acts from inside that
 * call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <csignal>
#include <vector>

#include "gui/EndSignals.h"
#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Message = RecordingHandler::Message;

constexpr std::array kControls = {
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", 10, 40, 50, 14, kVisible},
};
const DialogTemplate kTemplate{920, "Messages", 150, 60, "MS Sans Serif", 8, kSystemMenu, kControls};

class QtMessagesTest : public GuiTest {
 protected:
  // Runs after handler and window are constructed. TearDown destroys the toolkit before the
  // fixture's members go, so the handler is still there while its window closes.
  QtMessagesTest() { window = toolkit->CreateDialogWindow(kTemplate, handler, kNoWindow); }

  RecordingHandler handler;
  WindowId window = kNoWindow;
};

TEST_F(QtMessagesTest, MessagesPostedFromAnotherThreadArriveInOrderOnTheUiThread) {
  constexpr int kCount = 200;
  WorkerThread worker([&] {
    // The pair i and -i differs for each message, so a lost, repeated or swapped one shows up
    // below.
    for (int i = 0; i < kCount; ++i) toolkit->PostMessage(window, WM_WORKER_UPDATE, static_cast<unsigned>(i), -i);
    // Posted last as the end mark: if order is kept, its arrival means the 200 updates are in.
    toolkit->PostMessage(window, WM_COMMAND, IDOK, 0);
  });
  worker.Join();
  // Everything is posted by now, but this thread has not run its loop, so nothing may have been
  // handled, least of all on the worker.
  EXPECT_THAT(handler.messages, IsEmpty());
  RunUntil([&] { return !handler.commands.empty(); });
  // ASSERT, because the loop below indexes up to kCount.
  ASSERT_EQ(handler.messages.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(handler.messages[static_cast<std::size_t>(i)],
              (Message{WM_WORKER_UPDATE, static_cast<std::uintptr_t>(i), -i}));
  EXPECT_THAT(handler.commands, ElementsAre(IDOK));
}

TEST_F(QtMessagesTest, SentMessagesAreHandledAtOnceAndPostsToDestroyedWindowsAreDropped) {
  // The recording handler returns wParam + 1, so 7 proves that its result travels back to the
  // sender.
  EXPECT_EQ(toolkit->SendMessage(window, WM_BRD_CHANGED, 6, 0), 7);
  // The low word of wParam is the command id: 0x10001 is IDOK with 1 in the high word. The
  // handler's true comes back as 1, and the command is not recorded as a message.
  EXPECT_EQ(toolkit->SendMessage(window, WM_COMMAND, 0x10000 | IDOK, 0), 1);
  EXPECT_THAT(handler.messages, ElementsAre(Message{WM_BRD_CHANGED, 6, 0}));
  EXPECT_THAT(handler.commands, ElementsAre(IDOK));

  // Still in the queue when its window goes, as no events are handled between the two calls.
  toolkit->PostMessage(window, WM_BRD_CHANGED, 1, 0);
  toolkit->DestroyWindow(window);
  RecordingHandler other;
  const WindowId second = toolkit->CreateDialogWindow(kTemplate, other, kNoWindow);
  // Posted after the dropped one, so once it has arrived the first would have been delivered too,
  // and the check on handler means something.
  toolkit->PostMessage(second, WM_BRD_CHANGED, 2, 0);
  RunUntil([&] { return !other.messages.empty(); });
  EXPECT_THAT(handler.messages, ElementsAre(Message{WM_BRD_CHANGED, 6, 0}));
  EXPECT_THAT(other.messages, ElementsAre(Message{WM_BRD_CHANGED, 2, 0}));
}

TEST_F(QtMessagesTest, ABoxAskedOnAWorkerIsShownByTheUiThreadAndAnswered) {
  AnswerBoxesWith(QMessageBox::No);
  // Written by the worker and polled here, hence atomic; 0 is no button's id and means no answer
  // yet.
  std::atomic<int> answer{0};
  WorkerThread worker([&] {
    answer = toolkit->MessageBox(window, "Warning: Do you want to backup existing\ncalibration constants?",
                                 BoxButtons::YesNoCancel, BoxIcon::Exclamation);
  });
  // Must come before the join: the worker waits for this thread to show the box, so joining first
  // would block both.
  RunUntil([&] { return answer != 0; });
  worker.Join();
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(boxes.size(), 1u);
  // The call names no caption; this is the display name set in QtEnvironment.
  EXPECT_EQ(boxes[0].caption, "Kelm Test");
  EXPECT_EQ(boxes[0].text, "Warning: Do you want to backup existing\ncalibration constants?");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

TEST_F(QtMessagesTest, ABoxWhoseOwnerIsDestroyedWhileItWaitsCountsAsDismissed) {
  // Fires inside the box's own loop, so the owner goes while the question is open.
  QTimer::singleShot(0, [this] { toolkit->DestroyWindow(window); });
  EXPECT_EQ(toolkit->MessageBox(window, "Proceed?", BoxButtons::YesNoCancel, BoxIcon::Exclamation), IDCANCEL);
  EXPECT_EQ(handler.destroyed, 1);
}

// One box to ask for, the button the operator presses, and the answer and icon expected from it.
struct BoxCase {
  BoxButtons buttons;
  BoxIcon icon;
  QMessageBox::StandardButton press;
  int answer;
  QMessageBox::Icon shownIcon;
};

TEST_F(QtMessagesTest, BoxesOnTheUiThreadShowTheirIconAndButtonsAndReturnTheAnswer) {
  const BoxCase cases[] = {
      {BoxButtons::Ok, BoxIcon::None, QMessageBox::Ok, IDOK, QMessageBox::NoIcon},
      {BoxButtons::Ok, BoxIcon::Information, QMessageBox::Ok, IDOK, QMessageBox::Information},
      {BoxButtons::OkCancel, BoxIcon::Stop, QMessageBox::Cancel, IDCANCEL, QMessageBox::Critical},
      {BoxButtons::YesNo, BoxIcon::Question, QMessageBox::Yes, IDYES, QMessageBox::Question},
      {BoxButtons::YesNoCancel, BoxIcon::Exclamation, QMessageBox::Cancel, IDCANCEL, QMessageBox::Warning},
  };
  for (const BoxCase& c : cases) {
    // Emptied for each case, so that boxes[0] is the box of this case.
    boxes.clear();
    AnswerBoxesWith(c.press);
    EXPECT_EQ(toolkit->MessageBox(window, "Calibration Program Already Running", c.buttons, c.icon), c.answer);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, c.shownIcon);
    EXPECT_EQ(boxes[0].caption, "Kelm Test");
  }
}

TEST_F(QtMessagesTest, OnceTheUiClosesWorkersGetDismissedAnswersInsteadOfWaiting) {
  std::atomic<int> question{0};
  // The UI thread never runs its loop again: without the shutdown this
  // worker would wait for ever and the join below would never return.
  WorkerThread worker([&] {
    question = toolkit->MessageBox(window, "Proceed?", BoxButtons::YesNoCancel, BoxIcon::Exclamation);
  });
  // The worker may ask before or after this call; in either order it has to get the dismissed
  // answer.
  toolkit->Shutdown();
  worker.Join();
  EXPECT_EQ(question, IDCANCEL);

  std::atomic<int> notice{0}, yesNo{0};
  // Asks only after the shutdown, when nothing is left to interrupt.
  WorkerThread later([&] {
    notice = toolkit->MessageBox(window, "Done", BoxButtons::Ok, BoxIcon::None);
    yesNo = toolkit->MessageBox(window, "Again?", BoxButtons::YesNo, BoxIcon::Question);
  });
  later.Join();
  // The dismissed answer follows the buttons: IDCANCEL where there is a Cancel, IDOK for a lone
  // OK, and IDNO for Yes and No.
  EXPECT_EQ(notice, IDOK);
  EXPECT_EQ(yesNo, IDNO);
}

// A signal to end came: whatever box or file dialog is open goes, and the
// exit path that follows meets no box that waits for an answer.
TEST_F(QtMessagesTest, EndOfSessionDismissesTheOpenBoxAndEveryLaterOne) {
  QTimer::singleShot(0, [&] { toolkit->EndSession(); });
  EXPECT_EQ(toolkit->MessageBox(window, "Proceed?", BoxButtons::YesNoCancel, BoxIcon::Exclamation),
            IDCANCEL);
  // No answerer is installed, so a box that was really shown would block the test here.
  EXPECT_EQ(toolkit->MessageBox(window, "Restore Failed", BoxButtons::Ok, BoxIcon::Exclamation), IDOK);
  EXPECT_EQ(toolkit->MessageBox(window, "Again?", BoxButtons::YesNo, BoxIcon::Question), IDNO);
  FileDialogRequest request;
  request.open = true;
  request.title = "Select Cal File";
  // An empty result is what a cancelled file dialog gives, so the caller needs no special case.
  EXPECT_EQ(toolkit->FileDialog(request), std::nullopt);
  // A dismissed box may still exist as a hidden widget; only a visible one counts as open.
  for (const QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_TRUE(qobject_cast<const QMessageBox*>(widget) == nullptr || !widget->isVisible());
}

// A modal window of ours: IDCANCEL ends it at once, or, for one with a
// worker to stop first, once the worker has said it ended.
class ModalWindow final : public IWindowHandler {
 public:
  ModalWindow(QtToolkit& toolkit, std::string name, std::vector<std::string>& log, bool hasWorker)
      : toolkit_(toolkit), name_(std::move(name)), log_(log), hasWorker_(hasWorker) {}

  // Creating the window calls OnInitDialog, which stores the id that the modal loop is then run
  // on. Returns the result given to EndDialog.
  int Run(WindowId parent) {
    toolkit_.CreateDialogWindow(kTemplate, *this, parent);
    return toolkit_.RunModalLoop(window);
  }
  bool OnInitDialog(WindowId self) override {
    window = self;
    // Deferred by a timer, so it runs in the modal loop and not while the window is still being
    // created.
    if (whileOpen) QTimer::singleShot(0, whileOpen);
    return true;
  }
  bool OnCommand(int id) override {
    log_.push_back(name_ + (id == IDCANCEL ? " cancelled" : " got another command"));
    if (!hasWorker_) {
      toolkit_.EndDialog(window, IDCANCEL);
      return true;
    }
    // The window stays open for now; the worker's message, handled in OnMessage, ends it.
    worker_ = std::make_unique<WorkerThread>([this] { toolkit_.PostMessage(window, WM_WORKER_ENDED, 0, 0); });
    return true;
  }
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t, std::intptr_t) override {
    if (msg != WM_WORKER_ENDED) return 0;
    // The worker is finished off before the dialog ends, so the window never closes with its
    // thread object still held.
    worker_.reset();
    log_.push_back(name_ + " worker ended");
    toolkit_.EndDialog(window, IDCANCEL);
    return 0;
  }

  WindowId window = kNoWindow;
  std::function<void()> whileOpen;  // runs in the window's own loop

 private:
  QtToolkit& toolkit_;
  std::string name_;
  std::vector<std::string>& log_;
  bool hasWorker_;
  std::unique_ptr<WorkerThread> worker_;
};

// A signal to end came while modal windows were open: each ends as its close
// box ends it, the innermost first, and the one under it hears of the end
// only once the loop inside it has returned, so that the wizard's exit path
// never runs beside a window still open over it. A window opened on the way
// out ends at once; windows that are not modal hear nothing.
TEST_F(QtMessagesTest, EndOfSessionEndsTheModalWindowsInnermostFirst) {
  std::vector<std::string> log;
  ModalWindow wizard(*toolkit, "wizard", log, false);
  ModalWindow check(*toolkit, "check", log, true);
  ModalWindow later(*toolkit, "later", log, false);
  // Called two loops deep, with the wizard's loop still waiting underneath.
  check.whileOpen = [&] { toolkit->EndSession(); };
  wizard.whileOpen = [&] {
    EXPECT_EQ(check.Run(wizard.window), IDCANCEL);
    log.push_back("check returned");
    // Opened after the session has ended, with no further call to end it.
    EXPECT_EQ(later.Run(wizard.window), IDCANCEL);
    log.push_back("later returned");
  };
  // Without the end of the session nothing would end the windows.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the windows were left open";
    // The result -1 differs from the expected IDCANCEL, so a loop released this way fails its own
    // check as well.
    for (WindowId w : {later.window, check.window, wizard.window}) toolkit->EndDialog(w, -1);
  });
  safety.start(20000);

  EXPECT_EQ(wizard.Run(kNoWindow), IDCANCEL);
  // One EndSession gives the whole sequence: the wizard is cancelled last, after both inner loops
  // have returned into its callback.
  EXPECT_THAT(log, ElementsAre("check cancelled", "check worker ended", "check returned", "later cancelled",
                               "later returned", "wizard cancelled"));
  // The fixture's window is open but runs no modal loop, so it gets no cancel.
  EXPECT_THAT(handler.commands, IsEmpty());
}

TEST_F(QtMessagesTest, EndSignalsReachTheUiThreadOnceAndGiveTheDefaultsBack) {
  std::vector<int> heard;
  {
    // The scope matters: its end destroys endSignals, and the defaults are checked after that.
    EndSignals endSignals([&](int signal) { heard.push_back(signal); });
    std::raise(SIGHUP);
    std::raise(SIGTERM);  // handled by the program's handler too: nothing ends
    // The signal is reported through the event loop, so up to 100 rounds are given for the first
    // report.
    for (int i = 0; i < 100 && heard.empty(); ++i) QCoreApplication::processEvents();
    // Ten more rounds let a second report show itself, if there were one.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  EXPECT_THAT(heard, ElementsAre(SIGHUP));
  struct sigaction now {};
  for (int s : {SIGTERM, SIGHUP, SIGINT}) {
    // With a null new action, sigaction only reads the current one.
    ASSERT_EQ(sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << s;
  }
}

TEST_F(QtMessagesTest, TheWaitCursorNestsAndNeverRestoresMoreThanItSet) {
  {
    WaitCursor outer(*toolkit);
    WaitCursor inner(*toolkit);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  // Both guards are gone here, so the two nested cursors have been taken back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QApplication::setOverrideCursor(Qt::CrossCursor);
  // No wait cursor is set, so this call has nothing to undo and must leave the cross, set by
  // someone else, alone.
  toolkit->EndWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
  // The override cursor belongs to the whole application and would otherwise carry over into later
  // tests.
  QApplication::restoreOverrideCursor();
}

TEST_F(QtMessagesTest, SystemColoursComeFromThePalette) {
  const QPalette palette = QApplication::palette();
  // Read from the palette instead of written as numbers, so the test holds under any style or
  // colour scheme.
  const QColor text = palette.color(QPalette::WindowText), face = palette.color(QPalette::Button);
  EXPECT_EQ(toolkit->GetSystemColour(SystemColour::WindowText),
            Rgb(static_cast<unsigned>(text.red()), static_cast<unsigned>(text.green()), static_cast<unsigned>(text.blue())));
  EXPECT_EQ(toolkit->GetSystemColour(SystemColour::ButtonFace),
            Rgb(static_cast<unsigned>(face.red()), static_cast<unsigned>(face.green()), static_cast<unsigned>(face.blue())));
}

}  // namespace
}  // namespace kelm::test
