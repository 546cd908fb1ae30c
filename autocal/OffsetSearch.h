#pragma once
// Finding, at one output calibration point, the offset whose meter reading
// is nearest the target, as a technician does with the slider: read where
// the output should be (aimed from the point's as-found reading when there
// is one, else where it stands), move a little to see how far one code
// moves the meter, jump by that slope to where the target should be. Once
// three readings lie on one line and the nearest is within half a code of
// the target, no other code can be nearer: on a linear output that takes
// three readings, two with an as-found reading. Where the readings are not on one line (a DAC that is not
// linear here, a meter that wavers) the neighbours of the nearest are
// compared until neither is nearer. The search only says which offset to
// drive next and takes the reading made there, so the caller decides how a
// reading is made (on a worker, through the wizard's own slider).

#include <functional>
#include <optional>
#include <vector>

namespace kelm::autocal {

struct OffsetSearchPoint {
  double targetVolts = 0;  // what the meter should read
  int startOffset = 0;     // where the output stands when the search starts
  int lowestOffset = 0;    // the slider's ends
  int highestOffset = 0;
  // Volts per code of the range as the output is meant to be: only to tell a
  // measured slope that cannot be this output's (meter on the other DAC, not
  // connected, answering nonsense); every step uses the measured slope.
  double nominalVoltsPerCode = 0;
  // Readings at most; the search ends with the nearest one so far.
  int maxReadings = 16;
  // A reading of this point made before (as found, with the stored
  // correction, which amounts to `offset`): the first offset is aimed from
  // it by the nominal slope, and it counts as one of the readings that must
  // lie on one line. It takes no part in the slope or the choice: it was
  // made in another state of the board.
  struct Known {
    int offset;
    double volts;
  };
  std::optional<Known> known;
};

enum class OffsetSearchResult {
  Searching,
  Nearest,        // no neighbour within the slider reads nearer
  AtLimit,        // the target lies beyond the slider's end; the end is nearest
  NotFollowing,   // the meter does not follow the offset as an output does
  OutOfReadings,  // maxReadings spent; the nearest so far
};

class OffsetSearch {
 public:
  explicit OffsetSearch(const OffsetSearchPoint& point);

  // The offset to drive and read first (the start offset, within the ends).
  int First() const { return asked_; }
  // The meter's reading at the offset last asked for; the next offset to
  // drive and read, or none once Result() says how the search ended.
  std::optional<int> Next(double readingVolts);

  OffsetSearchResult Result() const { return result_; }
  // The nearest offset read so far, its reading, and how many readings were
  // taken. Once the search is over the output may stand elsewhere: the
  // caller drives Offset() last.
  int Offset() const;
  double Reading() const;
  int Readings() const { return taken_; }
  // Volts per code as measured, 0 before two readings.
  double Slope() const { return slope_; }

 private:
  struct Read {
    int offset;
    double volts;
  };
  int Clamp(int offset) const;
  bool WasRead(int offset) const;
  std::size_t Nearest() const;
  // From the two readings farthest apart; false when it cannot be an
  // output's.
  bool MeasureSlope();
  // Three readings or more, all within a quarter code of the line through
  // the two farthest apart.
  bool OnOneLine() const;
  std::optional<int> Finish(OffsetSearchResult result);
  std::optional<int> Ask(int offset);

  OffsetSearchPoint point_;
  std::vector<Read> read_;
  int asked_ = 0;
  int taken_ = 0;  // readings told, a useless one too
  double slope_ = 0;
  int jumps_ = 0;
  OffsetSearchResult result_ = OffsetSearchResult::Searching;
};

// The whole search over "drive this offset, give the meter's reading", for
// a caller that can wait for each reading; the reading none stops the search
// (the caller has the reason) and gives none.
struct OffsetSearchOutcome {
  OffsetSearchResult result;
  int offset;
  double readingVolts;
  int readings;
};
std::optional<OffsetSearchOutcome> FindNearestOffset(
    const OffsetSearchPoint& point, const std::function<std::optional<double>(int offset)>& driveAndRead);

}  // namespace kelm::autocal
