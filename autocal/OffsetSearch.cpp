#include "autocal/OffsetSearch.h"

#include <algorithm>
#include <cmath>

namespace kelm::autocal {
namespace {

// The first step, to measure the slope: far enough that a meter's last digit
// barely moves the slope, near enough to stay within the slider's reach.
constexpr int kProbeCodes = 16;
// Jumps by the slope before the neighbours are compared; a good slope lands
// within a code after the first.
constexpr int kMaxJumps = 3;
// How far, in codes, readings may lie off one line and still count as a
// linear output's: well above a bench meter's noise, well below the half
// code that decides the nearest.
constexpr double kLineCodes = 0.25;
// A slope this far off the output's nominal volts per code is not this
// output's: even a badly trimmed DAC is within a few percent.
constexpr double kLeastSlopeRatio = 0.5;
constexpr double kMostSlopeRatio = 2.0;

}  // namespace

OffsetSearch::OffsetSearch(const OffsetSearchPoint& point) : point_(point) {
  if (point_.lowestOffset > point_.highestOffset) std::swap(point_.lowestOffset, point_.highestOffset);
  asked_ = Clamp(point_.startOffset);
  if (const auto& k = point_.known; k && std::isfinite(k->volts) && point_.nominalVoltsPerCode > 0) {
    const double codes = (point_.targetVolts - k->volts) / point_.nominalVoltsPerCode;
    // A reading far off the point's reach aims nowhere useful.
    if (std::abs(codes) <= point_.highestOffset - point_.lowestOffset)
      asked_ = Clamp(k->offset + static_cast<int>(std::lround(codes)));
  }
}

int OffsetSearch::Clamp(int offset) const {
  return std::clamp(offset, point_.lowestOffset, point_.highestOffset);
}

bool OffsetSearch::WasRead(int offset) const {
  return std::any_of(read_.begin(), read_.end(), [offset](const Read& r) { return r.offset == offset; });
}

std::size_t OffsetSearch::Nearest() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < read_.size(); ++i)
    if (std::abs(read_[i].volts - point_.targetVolts) < std::abs(read_[best].volts - point_.targetVolts))
      best = i;
  return best;
}

int OffsetSearch::Offset() const { return read_.empty() ? asked_ : read_[Nearest()].offset; }

double OffsetSearch::Reading() const { return read_.empty() ? NAN : read_[Nearest()].volts; }

bool OffsetSearch::MeasureSlope() {
  const auto [low, high] = std::minmax_element(
      read_.begin(), read_.end(), [](const Read& a, const Read& b) { return a.offset < b.offset; });
  slope_ = (high->volts - low->volts) / (high->offset - low->offset);
  const double ratio = slope_ / point_.nominalVoltsPerCode;
  return std::isfinite(ratio) && ratio >= kLeastSlopeRatio && ratio <= kMostSlopeRatio;
}

bool OffsetSearch::OnOneLine() const {
  std::vector<Read> points = read_;
  // The as-found reading lies on the output's line too, where it was made.
  if (const auto& k = point_.known; k && std::isfinite(k->volts) && !WasRead(k->offset))
    points.push_back({k->offset, k->volts});
  if (points.size() < 3) return false;
  const auto low = std::min_element(read_.begin(), read_.end(),
                                    [](const Read& a, const Read& b) { return a.offset < b.offset; });
  return std::all_of(points.begin(), points.end(), [&](const Read& r) {
    const double line = low->volts + slope_ * (r.offset - low->offset);
    return std::abs(r.volts - line) <= kLineCodes * std::abs(slope_);
  });
}

std::optional<int> OffsetSearch::Finish(OffsetSearchResult result) {
  result_ = result;
  if (result_ == OffsetSearchResult::Nearest) {
    // The end of the slider is only "at the limit" when the next code past it
    // would have read nearer.
    const Read& best = read_[Nearest()];
    const double codesShort = (point_.targetVolts - best.volts) / slope_;
    if ((best.offset == point_.highestOffset && codesShort > 0.5) ||
        (best.offset == point_.lowestOffset && codesShort < -0.5))
      result_ = OffsetSearchResult::AtLimit;
  }
  return std::nullopt;
}

std::optional<int> OffsetSearch::Ask(int offset) {
  if (Readings() >= point_.maxReadings) return Finish(OffsetSearchResult::OutOfReadings);
  asked_ = offset;
  return offset;
}

std::optional<int> OffsetSearch::Next(double readingVolts) {
  if (result_ != OffsetSearchResult::Searching) return std::nullopt;
  ++taken_;
  if (!std::isfinite(readingVolts)) return Finish(OffsetSearchResult::NotFollowing);
  read_.push_back({asked_, readingVolts});
  const bool belowTarget = readingVolts < point_.targetVolts;

  if (read_.size() == 1) {
    if (point_.lowestOffset == point_.highestOffset) return Finish(OffsetSearchResult::Nearest);
    // Toward the target if the slider allows, else away from it; not where
    // the as-found reading was made, which would tell nothing new.
    const int toward = belowTarget ? kProbeCodes : -kProbeCodes;
    int probe = Clamp(asked_ + toward);
    if (probe == asked_ || (point_.known && probe == point_.known->offset)) {
      const int away = Clamp(asked_ - toward);
      if (away != asked_) probe = away;
    }
    return Ask(probe);
  }
  if (!MeasureSlope()) return Finish(OffsetSearchResult::NotFollowing);

  const Read best = read_[Nearest()];
  // Within half a code on a line: each other code is a code or more away.
  if (OnOneLine() && std::abs(best.volts - point_.targetVolts) <= 0.5 * std::abs(slope_) * (1 + 1e-9))
    return Finish(OffsetSearchResult::Nearest);
  if (jumps_ < kMaxJumps) {
    const int landing =
        Clamp(best.offset + static_cast<int>(std::lround((point_.targetVolts - best.volts) / slope_)));
    if (!WasRead(landing)) {
      ++jumps_;
      return Ask(landing);
    }
    jumps_ = kMaxJumps;  // the slope points at a code already read: settle there
  }
  // The neighbours of the nearest, the side toward the target first; a
  // neighbour that reads nearer becomes the nearest and its own neighbours
  // follow.
  const bool bestBelow = best.volts < point_.targetVolts;
  for (int neighbour : {bestBelow ? best.offset + 1 : best.offset - 1,
                        bestBelow ? best.offset - 1 : best.offset + 1})
    if (neighbour == Clamp(neighbour) && !WasRead(neighbour)) return Ask(neighbour);
  return Finish(OffsetSearchResult::Nearest);
}

std::optional<OffsetSearchOutcome> FindNearestOffset(
    const OffsetSearchPoint& point, const std::function<std::optional<double>(int offset)>& driveAndRead) {
  OffsetSearch search(point);
  std::optional<int> offset = search.First();
  while (offset) {
    const std::optional<double> reading = driveAndRead(*offset);
    if (!reading) return std::nullopt;
    offset = search.Next(*reading);
  }
  return OffsetSearchOutcome{search.Result(), search.Offset(), search.Reading(), search.Readings()};
}

}  // namespace kelm::autocal
