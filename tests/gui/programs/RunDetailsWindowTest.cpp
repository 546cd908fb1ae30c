// The run's details dialog as the Qt toolkit builds it from its template, on
// the offscreen platform: the fields filled with what is known, typed into,
// an unusable temperature said and the dialog kept, Return as OK.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/StaticText.h"
#include "records/CRunDetailsDlg.h"
#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using records::CRunDetailsDlg;

// Both tests queue their typing and clicks on a zero timer and then call Run, which holds the test
// until the dialog closes and returns the answer they compare.
class RunDetailsWindowTest : public GuiTest {
 protected:
  // The toolkit is shut down while the fixture can still reach it, ahead of the base class's
  // teardown.
  void TearDown() override {
    toolkit->Shutdown();
    GuiTest::TearDown();
  }
  static TemplateWindow* Shown() {
    auto* window = qobject_cast<TemplateWindow*>(QApplication::activeModalWidget());
    EXPECT_NE(window, nullptr);
    return window;
  }
  template <class Widget>
  static Widget* Control(const TemplateWindow* window, int id) {
    // The window must not be null here, so each test asserts the result of Shown before it asks
    // for a control.
    auto* widget = qobject_cast<Widget*>(window->Control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
};

TEST_F(RunDetailsWindowTest, TheFieldsShowWhatIsKnownAndAnUnusableRoomIsSaidWithTheDialogKept) {
  // The temperature is unknown, the humidity is 45 and the board is number 3, which the asset
  // field's caption repeats.
  CRunDetailsDlg dialog(*toolkit, kNoWindow, {"login", "", {std::nullopt, 45.0}}, 3);
  AnswerBoxesWith(QMessageBox::Ok);
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Shown();
    ASSERT_NE(window, nullptr);
    // Asserted, because the control ids used below belong to this template.
    ASSERT_EQ(window->Template().templateId, records::IDD_RUN_DETAILS);
    EXPECT_EQ(window->windowTitle(), "Calibration Details");
    auto* name = Control<QLineEdit>(window, records::IDC_DETAILS_OPERATOR);
    auto* asset = Control<QLineEdit>(window, records::IDC_DETAILS_ASSET);
    auto* celsius = Control<QLineEdit>(window, records::IDC_DETAILS_CELSIUS);
    auto* humidity = Control<QLineEdit>(window, records::IDC_DETAILS_HUMIDITY);
    ASSERT_TRUE(name && asset && celsius && humidity);
    EXPECT_EQ(name->text(), "login");
    EXPECT_TRUE(asset->text().isEmpty());
    // An unknown value shows as an empty field, not as 0.
    EXPECT_TRUE(celsius->text().isEmpty());
    EXPECT_EQ(humidity->text(), "45");
    // Each field is named by its caption, and every caption shows whole.
    EXPECT_EQ(Accessible(asset)->text(QAccessible::Name), "Asset id of board 3:");
    EXPECT_EQ(Accessible(celsius)->text(QAccessible::Name), "Temperature (\u00B0C):");
    for (const int id : {records::IDC_DETAILS_OPERATOR_LABEL, records::IDC_DETAILS_ASSET_LABEL,
                         records::IDC_DETAILS_CELSIUS_LABEL, records::IDC_DETAILS_HUMIDITY_LABEL,
                         records::IDC_DETAILS_NOTE})
      EXPECT_TRUE(ShowsWhole(*Control<StaticText>(window, id))) << id;

    // Selecting first makes the typing replace "login"; otherwise the new name would be added to
    // it.
    name->selectAll();
    QTest::keyClicks(name, "A. Tester");
    QTest::keyClicks(asset, "LAB-0042");
    // 99 is above the upper limit of 85, so Return must bring up the box and not close the dialog.
    QTest::keyClicks(celsius, "99");
    QTest::keyClick(celsius, Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Type the room's temperature in degrees Celsius, from -40 to 85, or leave it empty");
    EXPECT_TRUE(window->isVisible());

    // Without this the new digits would follow the refused ones and make 9923.1.
    celsius->clear();
    QTest::keyClicks(celsius, "23.1");
    QTest::keyClick(celsius, Qt::Key_Return);
  });
  // The humidity was never typed, so the 45 the dialog was given comes back unchanged beside the
  // new temperature.
  EXPECT_EQ(dialog.Run(), (records::RunDetailsAnswer{"A. Tester", "LAB-0042", {23.1, 45.0}}));
}

TEST_F(RunDetailsWindowTest, WithoutABoardTheAssetIsNotAskedAndCancelGivesNothing) {
  // Board -1 stands for no board, so the asset field is disabled even though an asset id is given.
  CRunDetailsDlg dialog(*toolkit, kNoWindow, {"login", "LAB-1", {}}, -1);
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Shown();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Control<QLineEdit>(window, records::IDC_DETAILS_ASSET)->isEnabled());
    QTest::mouseClick(Control<QPushButton>(window, IDCANCEL), Qt::LeftButton);
  });
  // Cancel gives no answer at all, not the values the dialog was opened with, so a caller can tell
  // it from an unchanged OK.
  EXPECT_EQ(dialog.Run(), std::nullopt);
}

}  // namespace
}  // namespace kelm::test
