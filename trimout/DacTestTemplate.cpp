/*
 * Supplies the layout of the output test's dialog: a constant table of controls, and an accessor
 * that joins it with the dialog's id, title, size and font in one template object. The first call
 * builds that object and later calls return the same one.
 */
#include "trimout/DacTestTemplate.h"

#include <array>

namespace kelm::trimout {
namespace {

constexpr std::uint32_t V = kVisible;

// The array takes its length from its rows, so a row can be added without changing a count. Done
// keeps a margin of 10 units: it ends at 250 + 50 = 300 of 310 across and 82 + 14 = 96 of 106
// down.
constexpr std::array kDacTestControls = {
    ControlTemplate{kNoControlId, ControlKind::Static,
                    "This test walks a \"1\" on the selected DAC channel, verify DAC output "
                    "voltage at the  screw terminal panel.",
                    10, 8, 290, 18, V},
    ControlTemplate{IDC_DAC_VOLTAGE_CAPTION, ControlKind::Static, "DAC Voltage =", 10, 42, 60, 10,
                    V | kRightAlign},
    // Wide and tall enough for "-10.000001" in the label's enlarged bold font.
    ControlTemplate{IDC_DAC_VOLTAGE, ControlKind::ColorLabel, "", 76, 38, 120, 18, V,
                    IDC_DAC_VOLTAGE_CAPTION},
    ControlTemplate{IDC_TEST_START, ControlKind::PushButton, "Start", 10, 82, 50, 14, V | kTabStop},
    ControlTemplate{IDC_TEST_STOP, ControlKind::PushButton, "Stop", 66, 82, 50, 14, V | kTabStop},
    ControlTemplate{IDC_TEST_STEP, ControlKind::PushButton, "Step", 122, 82, 50, 14, V | kTabStop},
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "Done", 250, 82, 50, 14, V | kTabStop},
};

}  // namespace

const DialogTemplate& DacTestTemplate() {
  static const DialogTemplate t{IDD_DAC_TEST, "Dialog", 310, 106, "MS Sans Serif", 8, kSystemMenu,
                                kDacTestControls};
  return t;
}

}  // namespace kelm::trimout
