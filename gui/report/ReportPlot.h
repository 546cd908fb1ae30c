#pragma once
// The plot of one range: error against voltage, as found and as left, with
// the tolerance band, drawn with QPainter alone so that it can be painted on
// a worker thread, as vectors into the PDF and as pixels for the HTML file.

#include <QImage>
#include <QPainter>
#include <QRectF>

#include "records/CalibrationRecord.h"

namespace kelm::report {

inline constexpr int kPlotWidth = 1120;
inline constexpr int kPlotHeight = 560;

// The volts a range spans: bipolar -10 V to +10 V, unipolar 0 V to +10 V,
// an input's divided by its gain.
struct Span {
  double low = 0, high = 0;
};
Span RangeSpan(const records::RangeResult& range);

// "Applied (V)" for an input, "Output (V)" for a DAC.
QString VoltsHeading(const records::RangeResult& range);

// Draws into `area` of any paint device; sizes follow the area's height.
void DrawRangePlot(QPainter& painter, const QRectF& area, const records::RangeResult& range);

QImage RangePlot(const records::RangeResult& range);

}  // namespace kelm::report
