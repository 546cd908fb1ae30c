#pragma once
// The uncertainty of one measured point, as a budget of standard
// uncertainties (the GUM's way, as EA-4/02 sets it out for calibration
// laboratories), and the rule that turns an error, its tolerance and that
// uncertainty into a verdict. No Qt and no board here: the wizards give the
// figures, the records keep the result.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::records {

// A reference instrument's accuracy on one range as its maker states it:
// ppm of the reading, plus ppm of the range, plus a fixed term in volts.
// The maker states either an expanded uncertainty with its coverage factor
// (normal) or bare limits (rectangular: the true value anywhere within).
struct Accuracy {
  enum class Distribution { Normal, Rectangular };
  double ppmOfReading = 0.0;
  double ppmOfRange = 0.0;
  double volts = 0.0;
  Distribution distribution = Distribution::Normal;
  double coverageK = 2.0;

  // The stated figure at `reading` on a range of full scale `rangeVolts`.
  double StatedVolts(double reading, double rangeVolts) const;
  // That figure as a standard uncertainty: divided by k, or a rectangular
  // half-width divided by sqrt(3).
  double StandardVolts(double reading, double rangeVolts) const;

  bool operator==(const Accuracy&) const = default;
};

// "20ppm+5ppm", "20ppm+5ppm+10uV", "35ppm+0.0002V": the first ppm term is of
// the reading, a second one of the range, a term in V, mV or uV the fixed
// one. Nullopt for anything else (nothing is guessed at in a figure that
// grades points).
std::optional<Accuracy> ParseAccuracy(const std::string& text);
// "10uV", "1.5mV", "0.0002V": a non-negative figure in volts.
std::optional<double> ParseVolts(std::string_view text);

// One line of a budget: what it is, how its standard uncertainty was
// reached, and that standard uncertainty in volts.
struct Contribution {
  std::string source;        // "Reference", "Spread of readings", "Code width", "Meter resolution"
  std::string distribution;  // "normal, k=2", "rectangular", "s/sqrt(n), n=1000"
  double standardVolts = 0.0;

  bool operator==(const Contribution&) const = default;
};

// The readings a point is the mean of: their standard deviation in volts
// and how many there were (a block's 1000 samples, a meter's readings); one
// typed reading has none to give.
struct ReadingSpread {
  double standardDeviationVolts = 0.0;
  int count = 1;
};

// What a point's uncertainty is computed from. A term whose input is absent
// (no reference accuracy set, fewer than two readings, no resolution) is
// left out of the budget.
struct BudgetInputs {
  std::optional<Accuracy> reference;
  double readingVolts = 0.0;  // the applied (input) or read (output) value
  double rangeVolts = 0.0;    // the range's full scale, for "ppm of range"
  double spreadVolts = 0.0;   // the readings' standard deviation
  int readings = 0;
  double codeWidthVolts = 0.0;        // one LSB of the converter
  double meterResolutionVolts = 0.0;  // the meter's last digit; 0 when not read by one
};

// The expanded uncertainty is quoted at k = 2, about 95 % for a normal
// distribution of the combined result.
constexpr double kExpandedCoverage = 2.0;

struct Uncertainty {
  std::vector<Contribution> contributions;
  double combinedVolts = 0.0;  // root sum of squares
  double expandedVolts = 0.0;  // U = k * u_c
  double expandedCodes = 0.0;  // U in LSB
  // False when no reference accuracy was set: U then excludes it, and
  // whatever shows U must say so.
  bool includesReference = false;

  bool operator==(const Uncertainty&) const = default;
};

Uncertainty PointUncertainty(const BudgetInputs& inputs);

// How a measured error is judged against its tolerance (ILAC-G8): simple
// acceptance takes the error as it is; guarded acceptance passes only what
// passes with its uncertainty added, fails only what fails with it taken
// off, and calls the rest conditional.
enum class DecisionRule { Simple, Guarded };
enum class PointVerdict { Pass, Fail, Conditional };

PointVerdict Decide(DecisionRule rule, double error, double tolerance, double expanded);
// "PASS", "FAIL", "CONDITIONAL", as records and reports spell them.
const char* VerdictText(PointVerdict verdict);
// The sentence a report states its rule in (ILAC-G8:09/2019 names both).
std::string RuleStatement(DecisionRule rule);

}  // namespace kelm::records
