/*
 * Turns a reference's stated accuracy and the scatter and resolution of a point's readings into an
 * expanded uncertainty, and grades the point's error with it. ParseAccuracy yields the Accuracy
 * that BudgetInputs can carry; PointUncertainty reduces each source to a standard uncertainty in
 * volts before combining them. Decide needs its error, tolerance and expanded figure in one unit.
 * The functions share no state.
 */
#include "records/Uncertainty.h"

#include <charconv>
#include <string_view>
#include <utility>
#include <cmath>
#include <cstdio>

#include "records/DetailsText.h"

namespace kelm::records {

double Accuracy::StatedVolts(double reading, double rangeVolts) const {
  // At -5 V on a 10 V range, 20 ppm + 5 ppm + 10 uV gives 100 + 50 + 10 = 160 uV; the absolute
  // values keep a negative reading from shrinking the figure.
  return (ppmOfReading * std::abs(reading) + ppmOfRange * std::abs(rangeVolts)) * 1e-6 + volts;
}

double Accuracy::StandardVolts(double reading, double rangeVolts) const {
  const double stated = StatedVolts(reading, rangeVolts);
  return distribution == Distribution::Rectangular ? stated / std::sqrt(3.0) : stated / coverageK;
}

namespace {

// A non-negative decimal figure followed by exactly `unit`; nullopt otherwise.
std::optional<double> Figure(std::string_view term, std::string_view unit) {
  // The size test refuses a bare unit and keeps the unsigned subtraction from wrapping.
  if (term.size() <= unit.size() || term.substr(term.size() - unit.size()) != unit) return std::nullopt;
  const std::string_view number = term.substr(0, term.size() - unit.size());
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end test refuses "1.5x";
  // it also accepts "inf" and "nan", hence isfinite.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value) || value < 0.0)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ParseVolts(std::string_view text) {
  // "10mV" ends in "V" too, but Figure refuses the leftover "10m", so the order of units does not
  // matter.
  for (const auto& [unit, scale] : {std::pair{"uV", 1e-6}, std::pair{"mV", 1e-3}, std::pair{"V", 1.0}})
    if (const auto v = Figure(text, unit)) return *v * scale;
  return std::nullopt;
}

// The text carries no distribution, so the result keeps the default, normal with k=2.
std::optional<Accuracy> ParseAccuracy(const std::string& text) {
  Accuracy accuracy;
  int ppmTerms = 0;
  bool fixedTerm = false;
  std::string_view rest = text;
  while (true) {
    const auto plus = rest.find('+');
    // Without a further plus, the npos count takes all that is left. An exponent written "1e+3ppm"
    // is split here and refused.
    const std::string term = Trimmed(rest.substr(0, plus));
    if (const auto ppm = Figure(term, "ppm")) {
      // A ppm term after the fixed one would read as of the range where the
      // writer may have meant the reading: refuse the order rather than guess.
      if (ppmTerms == 2 || fixedTerm) return std::nullopt;
      (ppmTerms++ == 0 ? accuracy.ppmOfReading : accuracy.ppmOfRange) = *ppm;
    } else {
      const auto fixed = ParseVolts(term);
      if (!fixed || fixedTerm) return std::nullopt;
      accuracy.volts = *fixed;
      fixedTerm = true;
    }
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return accuracy;
}

Uncertainty PointUncertainty(const BudgetInputs& in) {
  Uncertainty u;
  char how[64];
  if (in.reference) {
    const auto& ref = *in.reference;
    if (ref.distribution == Accuracy::Distribution::Rectangular)
      std::snprintf(how, sizeof how, "rectangular");
    else
      std::snprintf(how, sizeof how, "normal, k=%g", ref.coverageK);
    u.contributions.push_back({"Reference", how, ref.StandardVolts(in.readingVolts, in.rangeVolts)});
    u.includesReference = true;
  }
  // One reading has no spread to estimate: its scatter is then in the
  // resolution terms alone.
  if (in.readings >= 2) {
    std::snprintf(how, sizeof how, "s/sqrt(n), n=%d", in.readings);
    u.contributions.push_back({"Spread of readings", how, in.spreadVolts / std::sqrt(double(in.readings))});
  }
  const double sqrt12 = std::sqrt(12.0);
  // A value may lie anywhere in a full step, so the half-width over sqrt(3) is the width over
  // sqrt(12): 300 uV gives about 87 uV.
  if (in.codeWidthVolts > 0.0) u.contributions.push_back({"Code width", "rectangular", in.codeWidthVolts / sqrt12});
  if (in.meterResolutionVolts > 0.0)
    u.contributions.push_back({"Meter resolution", "rectangular", in.meterResolutionVolts / sqrt12});
  double sumOfSquares = 0.0;
  for (const auto& c : u.contributions) sumOfSquares += c.standardVolts * c.standardVolts;
  // Standard uncertainties of 80 and 60 uV combine to 100 uV, and U is 200 uV.
  u.combinedVolts = std::sqrt(sumOfSquares);
  u.expandedVolts = kExpandedCoverage * u.combinedVolts;
  // Zero also stands for no code width given, not just for no uncertainty.
  u.expandedCodes = in.codeWidthVolts > 0.0 ? u.expandedVolts / in.codeWidthVolts : 0.0;
  return u;
}

PointVerdict Decide(DecisionRule rule, double error, double tolerance, double expanded) {
  const double off = std::abs(error);
  if (rule == DecisionRule::Simple) return off <= tolerance ? PointVerdict::Pass : PointVerdict::Fail;
  // With tolerance 10 and U 3, an error of 7 passes, 8 to 13 is conditional and 13.5 fails.
  if (off + expanded <= tolerance) return PointVerdict::Pass;
  if (off - expanded > tolerance) return PointVerdict::Fail;
  return PointVerdict::Conditional;
}

const char* VerdictText(PointVerdict verdict) {
  switch (verdict) {
    case PointVerdict::Pass: return "PASS";
    case PointVerdict::Fail: return "FAIL";
    case PointVerdict::Conditional: return "CONDITIONAL";
  }
  return "FAIL";
}

// The wording must stay in step with the comparisons in Decide.
std::string RuleStatement(DecisionRule rule) {
  if (rule == DecisionRule::Simple)
    return "Decision rule: simple acceptance: a point passes when its error is within the tolerance.";
  return "Decision rule: guarded acceptance: a point passes when its error plus U is within the tolerance, "
         "fails when its error less U is beyond it, and is conditional otherwise.";
}

}  // namespace kelm::records
