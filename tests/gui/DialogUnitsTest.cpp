/*
 * Checks how dialog units become pixels for a given font and which font a template yields when its
 * family is missing, with expected values recomputed from QFontMetrics so that they hold for any
 * installed font.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

#include "gui/DialogUnits.h"
#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using DialogUnitsTest = GuiTest;

TEST_F(DialogUnitsTest, FourUnitsAreOneAverageLetterWideAndEightOneLineHigh) {
  QFont font = QApplication::font();
  font.setPixelSize(13);
  const DialogUnits units(font);
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The mean width of 52 letters, rounded half up: 390 pixels give 390 / 26 = 15, then (15 + 1) /
  // 2 = 8 for 7.5.
  EXPECT_EQ(units.BaseWidth(), (letters / 26 + 1) / 2);
  EXPECT_EQ(units.BaseHeight(), metrics.height());

  const int bw = units.BaseWidth(), bh = units.BaseHeight();
  EXPECT_EQ(units.ToPixels(4, 8, 40, 80), QRect(bw, bh, 10 * bw, 10 * bh));
  // Odd units round half up, as the window system's MulDiv does.
  EXPECT_EQ(units.ToPixels(1, 1, 2, 3).topLeft(), QPoint((bw + 2) / 4, (bh + 4) / 8));
  // With a base width of 7, two units are 3.5 pixels and become (14 + 2) / 4 = 4.
  EXPECT_EQ(units.ToPixels(0, 0, 2, 3).size(), QSize((2 * bw + 2) / 4, (3 * bh + 4) / 8));
}

TEST_F(DialogUnitsTest, AMissingTemplateFontFallsBackToTheApplicationFontAtTheTemplateSize) {
  const DialogTemplate tmpl{1, "", 10, 10, "No Such Font Family 7303", 8, 0, {}};
  const QFont font = DialogUnits::TemplateFont(tmpl);
  EXPECT_EQ(font.family(), QApplication::font().family());
  EXPECT_EQ(font.pointSize(), 8);
}

}  // namespace
}  // namespace kelm::test
