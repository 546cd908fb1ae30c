// What one step of the output wizard must not leave to the next: the
// instruction of the last point, the DAC a calibration prepared, a board
// image from before a Restore, a backup of the other DAC, and low halves
// that came from where they do not belong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "tests/trimout/TrimoutFixture.h"

namespace kelm::test {
namespace {

using namespace trimout;
using testing::HasSubstr;

class TrimoutLeftState : public TrimoutFixture {
 protected:
  void Open(int model) {
    AddBoard(0, DacBoard(model));
    Start(0);
  }
  void ExpectRamAsStored() { EXPECT_EQ(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0))); }
};

// Each point's page is made anew; until the wizard gives it the point's
// instruction its label is empty, never the point before's.
TEST_F(TrimoutLeftState, EachAdjustmentPageStartsWithoutAnInstruction) {
  Open(7303);
  ASSERT_TRUE(Next());
  ASSERT_THAT(Text(IDC_HEADING), HasSubstr("-10.000000"));
  ASSERT_THAT(toolkit.Text(AdjustPage(), IDC_INSTRUCTION), HasSubstr("-10.000000"));
  dlg->adjustPage.Destroy();
  dlg->wizardStep = 2;
  dlg->ShowPage(dlg->adjustPage);
  EXPECT_EQ(toolkit.Text(AdjustPage(), IDC_INSTRUCTION), "");
  EXPECT_EQ(dlg->adjustPage.text, "");
}

}  // namespace
}  // namespace kelm::test
