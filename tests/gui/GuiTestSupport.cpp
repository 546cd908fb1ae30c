/*
 * Gives the GUI tests one QApplication, measures whether static texts and tables fit, and plays
 * the operator with mouse, keyboard and zero-delay timers. The timers belong to one QObject of the
 * fixture and fire inside whatever event loop is running, so an answer has to be installed before
 * the call that opens a modal box or dialog blocks. An answered box is first recorded in the
 * fixture's list, which a test reads afterwards. At the end of a test the timers go first, then
 * the toolkit and the pending deletions, and only then are leftover top-level widgets looked for.
 */
#include "tests/gui/GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace kelm::test {
namespace {

// The one application object of the test program, made before any test.
class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationDisplayName(QStringLiteral("Kelm Test"));
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication refers to argc and argv for its whole life, so they are members declared before
  // app_ and destroyed after it.
  int argc_ = 1;
  char name_[9] = "test_gui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, so it is in place before the tests run; googletest
// takes ownership of the object.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

// A loop that never ends means a deadlock: the test fails instead of hanging.
constexpr qint64 kSafetyLimitMs = 20000;

}  // namespace

bool ShowsWhole(const StaticText& label) {
  if (label.text().isEmpty()) return true;
  const QFont font = label.FittingFont();
  const QRect room = label.contentsRect();
  // The measured rectangle depends on these flags: without TextShowMnemonic, for one, the '&' of
  // "&Source" would count as a drawn character.
  const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs |
                    Qt::TextShowMnemonic;
  // boundingRect takes the tab stop in whole pixels, so a distance of 31.6 is measured as 32.
  const int tabStop = qRound(StaticTextLayout::TabStopDistance(font));
  return room.contains(QFontMetrics(font).boundingRect(room, flags, label.text(), tabStop));
}

bool ShowsWhole(const TableControl& table) {
  const QHeaderView& header = *table.horizontalHeader();
  const QFontMetrics cells(table.font()), headings(header.font());
  int width = 0;
  for (int c = 0; c < table.columnCount(); ++c) {
    const QTableWidgetItem* heading = table.horizontalHeaderItem(c);
    // Grows to the widest text of the column: a heading of 40 pixels over cells of 35 and 52 needs
    // 52. Missing items need nothing.
    int needed = heading ? headings.horizontalAdvance(heading->text()) : 0;
    for (int r = 0; r < table.rowCount(); ++r)
      if (const QTableWidgetItem* item = table.item(r, c)) needed = std::max(needed, cells.horizontalAdvance(item->text()));
    if (header.sectionSize(c) < needed) return false;
    width += header.sectionSize(c);
  }
  int height = 0;
  for (int r = 0; r < table.rowCount(); ++r) height += table.rowHeight(r);
  // The viewport leaves out the headings, so it compares directly with the sums of columns and
  // rows; a sum equal to the view still fits.
  const QRect view = table.viewport()->rect();
  return width <= view.width() && height <= view.height();
}

QStringList TableRow(const TableControl& table, int row) {
  QStringList cells;
  for (int c = 0; c < table.columnCount(); ++c) {
    // A missing item becomes an empty string, so the list has one entry for each column and
    // indexes stay column numbers.
    const QTableWidgetItem* item = row < 0 ? table.horizontalHeaderItem(c) : table.item(row, c);
    cells.push_back(item ? item->text() : QString());
  }
  return cells;
}

std::vector<qreal> TabColumns(const StaticText& label) {
  const StaticTextLayout layout = label.Layout(label.FittingFont());
  const QString text = label.text();
  std::vector<qreal> columns;
  // Goes line by line. In "a\tb\nc" the first line ends at 3 and its tab is at 1, so the place of
  // character 2 is recorded; the second line has no tab and adds nothing. A tab found beyond the
  // line's end belongs to a later line.
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'), start);
    if (tab >= 0 && tab < end) columns.push_back(layout.Position(static_cast<int>(tab + 1)).x());
    start = end + 1;
  }
  return columns;
}

void Screenshot(QWidget& window, const char* name) {
  const QString dir = qEnvironmentVariable("KELM_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  ASSERT_TRUE(QDir().mkpath(dir));
  // Delivers pending events first, so that the picture shows the current state.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QDir(dir).filePath(name))) << name;
}

void ClickScrollBar(QScrollBar& bar, QStyle::SubControl part) {
  // The style computes the parts from this option, not from the bar, so range, position and page
  // step must be copied or the thumb and trough would be placed for another state.
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = bar.orientation();
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.singleStep = bar.singleStep();
  option.pageStep = bar.pageStep();
  option.upsideDown = bar.invertedAppearance();
  // A part can have no area, such as the trough above a thumb already at the top; the check then
  // fails instead of clicking elsewhere.
  const QRect rect = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
  ASSERT_TRUE(rect.isValid()) << "the scroll bar shows no such part";
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, rect.center());
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* focus = QApplication::focusWidget();
  // A failed ASSERT leaves only this function; the caller runs on.
  ASSERT_NE(focus, nullptr) << "no widget has the keyboard";
  QTest::keyClick(focus, key, modifiers);
}

// More tab stops than any window of the suite has.
constexpr int kTabLimit = 40;

void TabTo(QWidget* target) {
  // No key is sent when the target already has the focus.
  for (int i = 0; i < kTabLimit && QApplication::focusWidget() != target; ++i) PressKey(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), target) << "Tab never reaches "
                                                 << target->metaObject()->className();
}

std::vector<QWidget*> TabCycle() {
  QWidget* start = QApplication::focusWidget();
  // The start is listed once: a window with a single tab stop gives a list of one.
  std::vector<QWidget*> cycle{start};
  for (int i = 0; i < kTabLimit; ++i) {
    PressKey(Qt::Key_Tab);
    if (QApplication::focusWidget() == start) return cycle;
    cycle.push_back(QApplication::focusWidget());
  }
  ADD_FAILURE() << "Tab never comes back";
  return cycle;
}

QAccessibleInterface* Accessible(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; a caller may still
  // get null.
  EXPECT_NE(accessible, nullptr);
  return accessible;
}

std::vector<QAccessibleInterface*> AccessibleTree(QWidget* window) {
  // The list is its own queue: children are appended while next walks it, giving the window, its
  // children, then theirs. Indexes are used because push_back may move the elements.
  std::vector<QAccessibleInterface*> tree{Accessible(window)};
  for (std::size_t next = 0; next < tree.size(); ++next)
    for (int i = 0; tree[next] != nullptr && i < tree[next]->childCount(); ++i)
      if (QAccessibleInterface* child = tree[next]->child(i)) tree.push_back(child);
  return tree;
}

GuiTest::GuiTest() : operator_(std::make_unique<QObject>()) {}

void GuiTest::TearDown() {
  // Deletes the timers, its children, so none fires while the toolkit is taken down.
  operator_.reset();
  toolkit.reset();
  // No event loop runs here, so objects released with deleteLater would otherwise still be counted
  // below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList left;
  for (const QWidget* widget : QApplication::topLevelWidgets())
    left.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName());
  EXPECT_TRUE(left.isEmpty()) << "top-level widgets left: " << left.join(QStringLiteral(", ")).toStdString();
}

void GuiTest::RunUntil(const std::function<bool()>& done) {
  QElapsedTimer safety;
  safety.start();
  // Tested before any event is handled, so a state already reached returns at once.
  while (!done()) {
    if (safety.elapsed() > kSafetyLimitMs) {
      ADD_FAILURE() << "the awaited state never came";
      return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

void GuiTest::AnswerBoxes(const std::function<bool(QMessageBox&)>& ready,
                          const std::function<void(QMessageBox&)>& answer) {
  // Only one answerer is active at a time; an earlier one would press its own button too.
  delete boxAnswerer_;
  auto* timer = new QTimer(operator_.get());
  boxAnswerer_ = timer;
  QObject::connect(timer, &QTimer::timeout, [this, ready, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !ready(*box)) return;
    // Recorded before the answer, which closes the box.
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    answer(*box);
  });
  timer->start(0);
}

void GuiTest::AnswerBoxesWith(QMessageBox::StandardButton button) {
  AnswerBoxes([](QMessageBox&) { return true; },
              [button](QMessageBox& box) {
                // A box without the wanted button is rejected, as its modal loop would otherwise
                // keep the test waiting.
                if (QAbstractButton* pressed = box.button(button))
                  pressed->click();
                else
                  box.reject();
              });
}

// The box must have the keyboard, as the window system gives it when it opens.
void GuiTest::AnswerBoxesByKeyboard(QMessageBox::StandardButton button) {
  AnswerBoxes(
      [](QMessageBox& box) {
        return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == &box;
      },
      [button](QMessageBox& box) {
        TabTo(box.button(button));
        PressKey(Qt::Key_Space);
      });
}

// The timer repeats, so it serves later file dialogs too, until TearDown deletes it with
// operator_.
void GuiTest::ChooseInFileDialogs(const QString& path) {
  auto* timer = new QTimer(operator_.get());
  QObject::connect(timer, &QTimer::timeout, [path] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides its own accept()
    }
  });
  timer->start(0);
}

}  // namespace kelm::test
