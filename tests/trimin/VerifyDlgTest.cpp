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

records::PointResult Graded(const VerifyPoint& p, int measured) {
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
      blockLetIn.get_future().wait();
      std::fill_n(block.samples, block.sampleCount, static_cast<std::int16_t>(-2000));
      return 0;
    };
  }

  FakeToolkit toolkit;
  AcquisitionSetup setup;
  const std::vector<VerifyPoint> points = {{"negative", -9.765625, -2000}, {"zero", 0.0, 0}};
  std::promise<void> blockLetIn;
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

}  // namespace
}  // namespace kelm
