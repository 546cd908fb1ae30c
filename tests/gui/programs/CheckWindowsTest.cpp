// The two check windows as the Qt toolkit builds them from their templates,
// on the offscreen platform: the prompt of each point, the technician's
// clicks and typed readings, a failed block or an unreadable reading asked
// for again, the table and the verdict.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/gui/GuiTestSupport.h"
#include "trimin/CVerifyDlg.h"
#include "trimout/COutputCheckDlg.h"

namespace kelm::test {
namespace {

// Within a code of the expected one passes.
records::PointResult Graded(const char* label, double volts, int expected, int measured) {
  // The error is measured minus expected with its sign kept, and only its size is held against the
  // tolerance: expected 0 and measured 3 give errorCodes 3 and a fail, while -1 would still pass.
  records::PointResult p;
  p.label = label;
  p.expectedVolts = volts;
  p.expectedCode = expected;
  p.measuredCode = measured;
  p.errorCodes = measured - expected;
  p.toleranceCodes = 1;
  p.pass = std::abs(p.errorCodes) <= 1;
  return p;
}

// Each test queues its clicks and checks before it calls Run, because Run holds the test until the
// window closes. The queued lambda finds the modal window, works it through these helpers and ends
// with OK, which lets Run return the results.
class CheckWindowsTest : public GuiTest {
 protected:
  // The toolkit is shut down while the fixture can still reach it, so this comes before the base
  // class's own teardown.
  void TearDown() override {
    toolkit->Shutdown();
    GuiTest::TearDown();
  }

  // The check window the toolkit shows modally, made from the template.
  static TemplateWindow* Check(int templateId) {
    // With no modal window open, or one of another class, this gives null and a recorded failure,
    // so callers check the pointer before they go on.
    auto* window = qobject_cast<TemplateWindow*>(QApplication::activeModalWidget());
    EXPECT_NE(window, nullptr);
    if (window) {
      EXPECT_EQ(window->Template().templateId, templateId);
    }
    return window;
  }
  template <class Widget>
  static Widget* Control(const TemplateWindow* window, int id) {
    // A null window, an unknown id and a control of the wrong class all end as null with a
    // recorded failure that names the id, instead of a crash.
    auto* widget = window != nullptr ? qobject_cast<Widget*>(window->Control(id)) : nullptr;
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
  static QString Shown(const TemplateWindow* window, int id) {
    const QLabel* label = Control<QLabel>(window, id);
    return label ? label->text() : QString();
  }
  static QStringList Row(const TemplateWindow* window, int id, int row) {
    const TableControl* table = Control<TableControl>(window, id);
    return table ? TableRow(*table, row) : QStringList();
  }
  static int Rows(const TemplateWindow* window, int id) {
    const TableControl* table = Control<TableControl>(window, id);
    // A missing table counts as -1, so it can't be mistaken for a table that has no rows yet.
    return table ? table->rowCount() : -1;
  }
  static bool Enabled(const TemplateWindow* window, int id) {
    // Unlike Control, this records no failure for a missing control, which simply counts as not
    // enabled. That lets a wait poll it freely.
    const QWidget* widget = window ? window->Control(id) : nullptr;
    return widget && widget->isEnabled();
  }
  static void Click(const TemplateWindow* window, int id) {
    auto* button = Control<QPushButton>(window, id);
    // A click sent to a hidden or disabled button would do nothing and the test would fail later,
    // far from the cause. The assertion leaves Click only, not the lambda that called it.
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

TEST_F(CheckWindowsTest, TheInputCheckMeasuresEachPointOnClickAndShowsTheTableAndVerdict) {
  const std::vector<VerifyPoint> points = {
      {"negative", -9.765625, -2000}, {"zero", 0.0, 0}, {"positive", 9.765137, 1999}};
  // What the blocks read, one call after another: the second block fails.
  const std::vector<int> blocks = {-2000, 0, 3, 1999};
  // Atomic, so that the count holds even if blocks are taken on another thread than the one that
  // reads it after Run.
  std::atomic<int> calls = 0;
  AcquisitionSetup setup;
  setup.boardModel = 7301;
  CVerifyDlg check(
      *toolkit, kNoWindow, "As-Left Verification: Board 0", points, setup,
      [&](AcquisitionSetup& block) {
        const int call = calls++;
        // Call 1 leaves before it reads blocks[1], whose 0 only keeps the list in step with the
        // calls: call 2 repeats the zero point and reads 3, call 3 reads 1999.
        if (call == 1) return -1;
        // Every sample gets the same code, so the averaged measurement is exactly that code.
        std::fill_n(block.samples, block.sampleCount, static_cast<std::int16_t>(blocks[call]));
        return 0;
      },
      [](const VerifyPoint& p, int measured, double) { return Graded(p.label, p.volts, p.expectedCode, measured); });
  // Set before Run, so that the box about the failed block is answered and doesn't hold up the
  // clicks that follow.
  AnswerBoxesWith(QMessageBox::Ok);

  // A zero timer fires once events are processed, which happens inside Run's modal loop, when the
  // window is already up.
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Check(IDD_VERIFY);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "As-Left Verification: Board 0");
    EXPECT_TRUE(Control<QPushButton>(window, IDC_VERIFY_MEASURE)->isDefault());
    EXPECT_EQ(Shown(window, IDC_VERIFY_PROMPT), "Point 1 of 3: apply -9.765625 volts to Channel 0,\nthen click Measure");
    EXPECT_EQ(Row(window, IDC_VERIFY_TABLE, -1),
              QStringList({"Point", "Applied V", "Expected", "Measured", "Error", "Result"}));
    EXPECT_EQ(Rows(window, IDC_VERIFY_TABLE), 0);

    Click(window, IDC_VERIFY_MEASURE);
    // While the block is taken the window cannot be closed or measure again.
    EXPECT_FALSE(Enabled(window, IDOK));
    EXPECT_FALSE(Enabled(window, IDC_VERIFY_MEASURE));
    // The click returns before the block's result is in, so the row has to be waited for. The two
    // checks above must come before this wait, or they would see the buttons enabled again.
    RunUntil([&] { return Rows(window, IDC_VERIFY_TABLE) == 1; });
    EXPECT_EQ(Row(window, IDC_VERIFY_TABLE, 0), QStringList({"negative", "-9.765625", "-2000", "-2000", "+0", "PASS"}));
    EXPECT_TRUE(Shown(window, IDC_VERIFY_PROMPT).startsWith("Point 2 of 3: apply +0.000000 volts"));

    // A failed block is told and the same point is measured again.
    Click(window, IDC_VERIFY_MEASURE);
    // Both conditions are needed: the box may be noted before the button is enabled again, and the
    // next Click insists on an enabled button.
    RunUntil([&] { return !boxes.empty() && Enabled(window, IDC_VERIFY_MEASURE); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to make measurements\nError = -1");
    EXPECT_TRUE(Shown(window, IDC_VERIFY_PROMPT).startsWith("Point 2 of 3"));
    // The failed block leaves no row behind, so the table still holds the first point alone.
    EXPECT_EQ(Rows(window, IDC_VERIFY_TABLE), 1);

    Click(window, IDC_VERIFY_MEASURE);
    RunUntil([&] { return Rows(window, IDC_VERIFY_TABLE) == 2; });
    Click(window, IDC_VERIFY_MEASURE);
    // The verdict stays empty until the last point is graded, so any text there marks the end of
    // the check.
    RunUntil([&] { return !Shown(window, IDC_VERIFY_VERDICT).isEmpty(); });
    // The error is 3 - 0 = +3 codes, over the tolerance of 1, and this one row fails the whole
    // check.
    EXPECT_EQ(Row(window, IDC_VERIFY_TABLE, 1), QStringList({"zero", "+0.000000", "0", "3", "+3", "FAIL"}));
    EXPECT_EQ(Row(window, IDC_VERIFY_TABLE, 2), QStringList({"positive", "+9.765137", "1999", "1999", "+0", "PASS"}));
    EXPECT_EQ(Shown(window, IDC_VERIFY_VERDICT), "Verification FAILED");
    EXPECT_EQ(Shown(window, IDC_VERIFY_PROMPT), "Verification complete");
    EXPECT_FALSE(Enabled(window, IDC_VERIFY_MEASURE));
    EXPECT_TRUE(ShowsWhole(*Control<TableControl>(window, IDC_VERIFY_TABLE)));
    Click(window, IDOK);
  });
  const auto results = check.Run();
  // A failed verdict still gives results; they say which point failed.
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 3u);
  EXPECT_FALSE((*results)[1].pass);
  // Three points took four blocks, as the failed one was taken again.
  EXPECT_EQ(calls.load(), 4);
}

TEST_F(CheckWindowsTest, TheOutputCheckDrivesEachCodeTakesTypedReadingsAndShowsTheTableAndVerdict) {
  // About 0.0003056 volts a code, so code -32722 stands at exactly -10 volts.
  constexpr double kVoltsPerCode = 20.0 / 65444;
  const std::vector<OutputPoint> points = {
      {"negative", -10.0, -32722}, {"zero", 0.0, 0}, {"positive", 9.999694, 32721}};
  std::vector<int> driven;
  COutputCheckDlg check(
      *toolkit, kNoWindow, "Verification: Board 0, DAC 1, Bipolar", points,
      [&](int code) {
        driven.push_back(code);
        return true;
      },
      [&](const OutputPoint& p, double reading) {
        // Rounding to the nearest code turns 0.00031 volts (1.01 codes) into 1, and 10.00061 volts
        // into 32724, three above the expected 32721.
        return Graded(p.label, p.volts, p.code, static_cast<int>(std::lround(reading / kVoltsPerCode)));
      });
  AnswerBoxesWith(QMessageBox::Ok);

  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Check(IDD_OUTPUT_CHECK);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Verification: Board 0, DAC 1, Bipolar");
    // The first code is driven as the window opens, before anything is clicked.
    EXPECT_EQ(driven, std::vector<int>{-32722});
    EXPECT_EQ(Shown(window, IDC_CHECK_PROMPT),
              "Point 1 of 3: the output is at code -32722 (-10.000000 volts).\n"
              "Type the meter's reading in volts, then click Record");
    auto* reading = Control<QLineEdit>(window, IDC_CHECK_READING);
    ASSERT_NE(reading, nullptr);
    // A screen reader names the field by the prompt beside it.
    EXPECT_EQ(Accessible(reading)->text(QAccessible::Name), Shown(window, IDC_CHECK_PROMPT));

    QTest::keyClicks(reading, "-9.99999");
    Click(window, IDC_CHECK_RECORD);
    // Recording a reading drives the next point's code within the click itself, so no wait is
    // needed here.
    EXPECT_EQ(driven, (std::vector<int>{-32722, 0}));
    EXPECT_EQ(Row(window, IDC_CHECK_TABLE, -1),
              QStringList({"Point", "Code", "Expected V", "Meter V", "Error", "Result"}));
    EXPECT_EQ(Row(window, IDC_CHECK_TABLE, 0),
              QStringList({"negative", "-32722", "-10.000000", "-9.999990", "+0", "PASS"}));
    // An accepted reading is cleared away, so the next one is typed into an empty field.
    EXPECT_TRUE(reading->text().isEmpty());

    // What is not a reading is asked for again; the point stays.
    QTest::keyClicks(reading, "abc");
    Click(window, IDC_CHECK_RECORD);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Type the meter's reading in volts, such as -9.99969");
    EXPECT_TRUE(Shown(window, IDC_CHECK_PROMPT).startsWith("Point 2 of 3: the output is at code 0"));
    // The refused text drives nothing: the output stays at the second point's code.
    EXPECT_EQ(driven.size(), 2u);

    // Return in the field records as the default button does.
    reading->clear();
    // A unit after the number is accepted, and the row below shows only the value.
    QTest::keyClicks(reading, "0.00031 V");
    QTest::keyClick(reading, Qt::Key_Return);
    EXPECT_EQ(Row(window, IDC_CHECK_TABLE, 1), QStringList({"zero", "0", "+0.000000", "+0.000310", "+1", "PASS"}));
    QTest::keyClicks(reading, "10.00061");
    Click(window, IDC_CHECK_RECORD);
    EXPECT_EQ(Row(window, IDC_CHECK_TABLE, 2),
              QStringList({"positive", "32721", "+9.999694", "+10.000610", "+3", "FAIL"}));
    EXPECT_EQ(Shown(window, IDC_CHECK_VERDICT), "Verification FAILED");
    EXPECT_EQ(Shown(window, IDC_CHECK_PROMPT), "Verification complete");
    EXPECT_FALSE(Enabled(window, IDC_CHECK_RECORD));
    EXPECT_FALSE(reading->isEnabled());
    EXPECT_TRUE(ShowsWhole(*Control<TableControl>(window, IDC_CHECK_TABLE)));
    Click(window, IDOK);
  });
  const auto results = check.Run();
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[2].errorCodes, 3);
  // The one box is the one for "abc"; the three good readings raised none.
  EXPECT_EQ(boxes.size(), 1u);
}

// The longest checks, five points with the widest values a 16-bit board
// gives, fit their windows: every value under its heading, read without
// scrolling.
TEST_F(CheckWindowsTest, TheTablesOfTheLongestChecksShowWhole) {
  const std::vector<VerifyPoint> inputs = {{"negative", -9.999695, -32767}, {"between", -4.999847, -16383},
                                           {"zero", 0.0, 0},
                                           {"between", 4.999847, 16383}, {"positive", 9.999695, 32767}};
  AcquisitionSetup setup;
  setup.boardModel = 7303;
  // Steps once per block. This matches the points only because no block fails here, so each point
  // is measured once and in order.
  std::size_t block = 0;
  CVerifyDlg input(
      *toolkit, kNoWindow, "As-Left Verification", inputs, setup,
      [&](AcquisitionSetup& taken) {
        // Off toward zero by 127 codes: the widest errors of the table.
        const int code = inputs[block++].expectedCode;
        // Moving toward zero keeps the value within 16 bits: 32767 becomes 32640, where 32767 +
        // 127 would not fit. Zero takes the second branch and reads 127.
        std::fill_n(taken.samples, taken.sampleCount, static_cast<std::int16_t>(code > 0 ? code - 127 : code + 127));
        return 0;
      },
      [](const VerifyPoint& p, int measured, double) { return Graded(p.label, p.volts, p.expectedCode, measured); });
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Check(IDD_VERIFY);
    ASSERT_NE(window, nullptr);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Click(window, IDC_VERIFY_MEASURE);
      // Each row is awaited before the next click, since the Measure button is disabled while a
      // block is taken.
      RunUntil([&] { return Rows(window, IDC_VERIFY_TABLE) == static_cast<int>(i) + 1; });
    }
    EXPECT_EQ(Row(window, IDC_VERIFY_TABLE, 4), QStringList({"positive", "+9.999695", "32767", "32640", "-127", "FAIL"}));
    EXPECT_TRUE(ShowsWhole(*Control<TableControl>(window, IDC_VERIFY_TABLE)));
    Click(window, IDOK);
  });
  EXPECT_TRUE(input.Run());

  const std::vector<OutputPoint> outputs = {{"negative", -10.0, -32722}, {"between", -5.0, -16361},
                                            {"zero", 0.0, 0},
                                            {"between", 4.999847, 16360}, {"positive", 9.999694, 32721}};
  COutputCheckDlg output(
      *toolkit, kNoWindow, "As-Left Verification", outputs, [](int) { return true; },
      [](const OutputPoint& p, double reading) {
        // Multiplying first keeps the sum in floating point; 65444 / 20 on its own would be
        // whole-number division and give 3272 instead of 3272.2.
        return Graded(p.label, p.volts, p.code, static_cast<int>(std::lround(reading * 65444 / 20)));
      });
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Check(IDD_OUTPUT_CHECK);
    ASSERT_NE(window, nullptr);
    for (const OutputPoint& p : outputs) {
      auto* reading = Control<QLineEdit>(window, IDC_CHECK_READING);
      ASSERT_NE(reading, nullptr);
      // Reading 0.000611 volts low is about two codes: -10 is typed as -10.000611, which rounds to
      // code -32724, an error of -2. It also gives the meter column its longest text.
      QTest::keyClicks(reading, QString::number(p.volts - 0.000611, 'f', 6));
      Click(window, IDC_CHECK_RECORD);
    }
    EXPECT_EQ(Row(window, IDC_CHECK_TABLE, 0),
              QStringList({"negative", "-32722", "-10.000000", "-10.000611", "-2", "FAIL"}));
    EXPECT_TRUE(ShowsWhole(*Control<TableControl>(window, IDC_CHECK_TABLE)));
    Click(window, IDOK);
  });
  EXPECT_TRUE(output.Run());
}

}  // namespace
}  // namespace kelm::test
