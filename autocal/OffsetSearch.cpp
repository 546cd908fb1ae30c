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
// A slope this far off the output's nominal volts per code is not this
// output's: even a badly trimmed DAC is within a few percent.
constexpr double kLeastSlopeRatio = 0.5;
constexpr double kMostSlopeRatio = 2.0;

}  // namespace

OffsetSearch::OffsetSearch(const OffsetSearchPoint& point) : point_(point) {
  if (point_.lowestOffset > point_.highestOffset) std::swap(point_.lowestOffset, point_.highestOffset);
  asked_ = Clamp(point_.startOffset);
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
    // Toward the target if the slider allows, else away from it.
    const int toward = belowTarget ? kProbeCodes : -kProbeCodes;
    int probe = Clamp(asked_ + toward);
    if (probe == asked_) probe = Clamp(asked_ - toward);
    return Ask(probe);
  }
  if (!MeasureSlope()) return Finish(OffsetSearchResult::NotFollowing);

  const Read best = read_[Nearest()];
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
