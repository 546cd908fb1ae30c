/*
 * Checks a label that keeps its own colours and font and draws them on a dialog control while it
 * is attached. The tests change the label before, during and after the life of a dialog window,
 * then compare what the fake toolkit recorded for the control. Settings belong to the label and
 * not to the window, so they outlast Detach and appear again at the next Attach.
 */
#include "common/controls/CColorLabel.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/fake/FakeToolkit.h"

namespace kelm {
namespace {

using test::FakeToolkit;

constexpr int kLabelId = 1008;
constexpr std::array kControls = {
    ControlTemplate{kLabelId, ControlKind::ColorLabel, "Static", 160, 12, 160, 20, kVisible},
};
const DialogTemplate kDialog{700, "Labels", 200, 100, "MS Sans Serif", 8, 0, kControls};

class NoHandler : public IWindowHandler {
 public:
  bool OnInitDialog(WindowId) override { return true; }
  bool OnCommand(int) override { return false; }
};

// There is no shared label here, because constructing one reads the system colours and a test may
// need to set those first.
class CColorLabelTest : public testing::Test {
 protected:
  WindowId OpenDialog() { return fake.CreateDialogWindow(kDialog, handler, kNoWindow); }
  // Counts how often the control's look was set, which tells one combined update from several.
  int Pushes(WindowId window) const { return fake.Control(window, kLabelId).appearanceUpdates; }

  FakeToolkit fake;
  NoHandler handler;
};

TEST_F(CColorLabelTest, StartsInTheSystemColoursReadOnlyAtConstruction) {
  fake.SetSystemColour(SystemColour::WindowText, Rgb(1, 2, 3));
  fake.SetSystemColour(SystemColour::ButtonFace, Rgb(200, 210, 220));
  CColorLabel label(fake);
  fake.SetSystemColour(SystemColour::WindowText, Rgb(9, 9, 9));
  fake.SetSystemColour(SystemColour::ButtonFace, Rgb(8, 8, 8));

  const WindowId window = OpenDialog();
  label.Attach(window, kLabelId);
  // The later system colours must not show, even though Attach comes after they changed.
  EXPECT_EQ(fake.Appearance(window, kLabelId),
            (LabelAppearance{.textColour = Rgb(1, 2, 3), .background = Rgb(200, 210, 220),
                             .fontHeight = -11, .fontWeight = 400}));
}

TEST_F(CColorLabelTest, EnlargingTwiceAddsUpAndBoldOffKeepsTheSize) {
  CColorLabel label(fake);
  label.EnlargeFont(3).EnlargeFont(3);
  // Heights are negative, so enlarging moves them further down: -11 - 3 - 3 = -17.
  EXPECT_EQ(label.Font().height, -17);
  label.SetBold(true);
  EXPECT_EQ(label.Font().weight, 700);
  label.SetBold(false);
  EXPECT_EQ(label.Font().weight, 400);
  EXPECT_EQ(label.Font().height, -17);
}

TEST_F(CColorLabelTest, ChangesBeforeTheWindowExistsShowWhenItAppears) {
  CColorLabel label(fake);
  label.EnlargeFont(3).SetBold(true).SetColor(kRed);
  const WindowId window = OpenDialog();
  EXPECT_FALSE(fake.Appearance(window, kLabelId).has_value()) << "nothing is drawn before Attach";

  label.Attach(window, kLabelId);
  // The three earlier changes arrive together in the single update made by Attach.
  EXPECT_EQ(Pushes(window), 1);
  EXPECT_EQ(fake.Appearance(window, kLabelId), label.Look());
  EXPECT_EQ(label.Look().fontHeight, -14);
}

TEST_F(CColorLabelTest, RedrawsEachChangeOnlyWhileAttached) {
  CColorLabel label(fake);
  const WindowId first = OpenDialog();
  label.Attach(first, kLabelId);
  label.SetColor(kGreen).SetBold(true).EnlargeFont(2);
  // One update from Attach and one for each of the three chained changes. The height is -11 - 2 =
  // -13.
  EXPECT_EQ(Pushes(first), 4);
  EXPECT_EQ(fake.Appearance(first, kLabelId)->fontHeight, -13);

  // Detach has to come before the window is destroyed, or the next change would be sent to a
  // window that is gone.
  label.Detach();
  fake.DestroyWindow(first);
  label.SetColor(kDarkRed);  // the fake fails the test if this reached the destroyed window
  EXPECT_EQ(Pushes(first), 4);

  // A page made anew keeps what was set on the label before.
  const WindowId second = OpenDialog();
  label.Attach(second, kLabelId);
  EXPECT_EQ(fake.Appearance(second, kLabelId),
            (LabelAppearance{.textColour = kDarkRed, .background = 0xF0F0F0, .fontHeight = -13,
                             .fontWeight = 700}));
}

// Red is the lowest byte and green the next, so 0x96 is a red of 150 and 0x9600 a green of 150.
// Reading the value as RRGGBB would turn the first into blue.
TEST_F(CColorLabelTest, ColoursAreRedInTheLowByte) {
  struct Case {
    Colour value;
    Colour expected;
  };
  constexpr Case cases[] = {{200, Rgb(200, 0, 0)}, {0x96, Rgb(150, 0, 0)}, {0x9600, Rgb(0, 150, 0)}};
  CColorLabel label(fake);
  const WindowId window = OpenDialog();
  label.Attach(window, kLabelId);
  for (const Case& c : cases) {
    label.SetColor(c.value);
    EXPECT_EQ(fake.Appearance(window, kLabelId)->textColour, c.expected) << c.value;
  }
  EXPECT_EQ(kRed, 200u);
  EXPECT_EQ(kDarkRed, 0x96u);
  EXPECT_EQ(kGreen, 0x9600u);
}

}  // namespace
}  // namespace kelm
