/*
 * Keeps calls in the order they arrive. Progress and Say store their arguments before calling
 * their hook, if one is set, so a hook that acts mid-run finds the current step or line already
 * kept.
 */
#pragma once
// What an automatic run told, kept for the test, with hooks on each step and
// line for tests that act mid-run.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "autocal/AutoPlan.h"

namespace kelm::test {

class KeptReport final : public autocal::IAutoReport {
 public:
  void Progress(int done, int total) override {
    if (!progress.empty()) {
      // Equal counts pass: 3 after 3 is accepted, 2 after 3 fails the test. The total is not
      // compared.
      EXPECT_GE(done, progress.back().first) << "progress went back";
    }
    progress.emplace_back(done, total);
    if (onProgress) onProgress(done);
  }
  void Say(const std::string& line) override {
    lines.push_back(line);
    if (onSay) onSay(line);
  }
  void Point(int, int, const autocal::AutoPoint& point) override { points.push_back(point); }
  void Finished(autocal::AutoOutcome o, const std::string& s) override {
    // A count, so that a test can notice a second ending; outcome and summary hold the latest one.
    ++finished;
    outcome = o;
    summary = s;
  }
  std::string AllLines() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }

  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> lines;
  std::vector<autocal::AutoPoint> points;
  int finished = 0;
  autocal::AutoOutcome outcome = autocal::AutoOutcome::Usage;
  std::string summary;
  std::function<void(int)> onProgress;
  std::function<void(const std::string&)> onSay;
};

}  // namespace kelm::test
