#pragma once
// A run's progress bar in the automatic window on the recording toolkit,
// followed through every value the window sets it to (not the values a pump
// happens to see, which depend on how busy the machine is), with the
// operator acting at the moment it reaches one.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "autocal/CAutoCalDlg.h"
#include "tests/fake/FakeToolkit.h"

namespace kelm::test {

// Keeps each value of the window's bar in `values`; `act` runs when the bar
// is set to `actAt`.
inline void FollowBar(FakeToolkit& toolkit, WindowId window, std::vector<int>& values,
                      int actAt = -1, std::function<void()> act = nullptr) {
  toolkit.OnPositionSet([window, &values, actAt, act](WindowId w, int id, int position) {
    if (w != window || id != autocal::IDC_AUTO_PROGRESS) return;
    values.push_back(position);
    if (position == actAt && act) act();
  });
}

// From 0 to `last`, never back and never past a step (a value may be set
// again: the end of a run sets the bar to its end once more).
inline testing::AssertionResult StepByStepTo(const std::vector<int>& values, int last) {
  if (values.empty() || values.front() != 0) return testing::AssertionFailure() << "the bar did not start at 0";
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[i - 1] || values[i] > values[i - 1] + 1)
      return testing::AssertionFailure() << "the bar went from " << values[i - 1] << " to " << values[i];
  if (values.back() != last) return testing::AssertionFailure() << "the bar ended at " << values.back();
  return testing::AssertionSuccess();
}

}  // namespace kelm::test
