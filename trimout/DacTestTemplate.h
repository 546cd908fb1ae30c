#pragma once
// The output test's dialog template and control ids.

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Messages.h"

namespace kelm::trimout {

inline constexpr int IDD_DAC_TEST = 136;
inline constexpr int IDC_TEST_START = 1015;
inline constexpr int IDC_DAC_VOLTAGE_CAPTION = 1033;
inline constexpr int IDC_TEST_STOP = 1037;
inline constexpr int IDC_TEST_STEP = 1038;
inline constexpr int IDC_DAC_VOLTAGE = 1039;

const DialogTemplate& DacTestTemplate();

}  // namespace kelm::trimout
