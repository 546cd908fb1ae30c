#pragma once
// The plot of one range: error against voltage, as found and as left, with
// the tolerance band, drawn by Qt Charts into an image.

#include <QImage>

#include "records/CalibrationRecord.h"

namespace kelm::report {

inline constexpr int kPlotWidth = 1280;
inline constexpr int kPlotHeight = 640;

QImage RangePlot(const records::RangeResult& range);

}  // namespace kelm::report
