// The input check window alone on the recording toolkit: how it ends while a
// point's block is being taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "tests/fake/FakeToolkit.h"
#include "trimin/CVerifyDlg.h"

namespace kelm {
namespace {

using test::FakeToolkit;

records::PointResult Graded(const VerifyPoint& p, int measured, double /*spreadCodes*/) {
  records::PointResult r;
  r.label = p.label;
  r.expectedVolts = p.volts;
  r.expectedCode = p.expectedCode;
  r.measuredCode = measured;
  r.errorCodes = measured - p.expectedCode;
  r.pass = r.errorCodes == 0;
  return r;
}

class VerifyDlgTest : public testing::Test {
 protected:
  VerifyDlgTest() { setup.boardModel = 7301; }

  // Each block waits until the test lets it in, then reads the point's code.
  CVerifyDlg::AcquireBlock Blocks() {
    return [this](AcquisitionSetup& block) {
      letIn.wait();
      std::fill_n(block.samples, block.sampleCount, static_cast<std::int16_t>(-2000));
      return 0;
    };
  }

  FakeToolkit toolkit;
  AcquisitionSetup setup;
  const std::vector<VerifyPoint> points = {{"negative", -9.765625, -2000}, {"zero", 0.0, 0}};
  std::promise<void> blockLetIn;
  std::shared_future<void> letIn = blockLetIn.get_future().share();
};

// Escape, the close box or the program told to end, while a point's block
// is taken: the block ends first, then the window goes without that point.
TEST_F(VerifyDlgTest, ClosedWhileABlockIsTakenItEndsOnceTheBlockIsIn) {
  CVerifyDlg check(toolkit, kNoWindow, "Verification", points, setup, Blocks(), Graded);
  toolkit.OnModal(IDD_VERIFY, [&](FakeToolkit& tk, WindowId window) {
    ASSERT_TRUE(tk.Click(window, IDC_VERIFY_MEASURE));
    ASSERT_TRUE(tk.PressEscape(window));
    EXPECT_FALSE(tk.IsEnded(window)) << "the block is still being taken";
    blockLetIn.set_value();
    ASSERT_TRUE(tk.PumpUntil([&] { return tk.IsEnded(window); }));
    EXPECT_EQ(tk.WaitCursorDepth(), 0);
  });
  EXPECT_EQ(check.Run(), std::nullopt);
}

// On the recording toolkit the table reads as data: the headings, then one
// row per point measured, each value in its heading's cell.
TEST_F(VerifyDlgTest, EachPointMeasuredAddsItsRowUnderTheHeadings) {
  blockLetIn.set_value();
  CVerifyDlg check(toolkit, kNoWindow, "Verification", points, setup, Blocks(), Graded);
  toolkit.OnModal(IDD_VERIFY, [&](FakeToolkit& tk, WindowId window) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(tk.Click(window, IDC_VERIFY_MEASURE));
      ASSERT_TRUE(tk.PumpUntil([&] { return tk.IsEnabled(window, IDOK); }));
    }
    EXPECT_EQ(tk.TableRows(window, IDC_VERIFY_TABLE),
              (std::vector<std::vector<std::string>>{
                  {"Point", "Applied V", "Expected", "Measured", "Error", "Result"},
                  {"negative", "-9.765625", "-2000", "-2000", "+0", "PASS"},
                  {"zero", "+0.000000", "0", "-2000", "-2000", "FAIL"}}));
    ASSERT_TRUE(tk.Click(window, IDOK));
  });
  EXPECT_TRUE(check.Run());
}

}  // namespace
}  // namespace kelm
