/*
 * Draws one range's errors over its voltage axis and supplies the span and heading that go with
 * it. DrawRangePlot takes the scales from the points, then the frame from the width of the tick
 * labels, and paints from back to front: grid, tolerance band, series, border, legend. Its lengths
 * are multiples of `unit`, a fortieth of the area's height, so the same routine fits a small image
 * or a large page. RangePlot runs it on an image of fixed size.
 */
#include "gui/report/ReportPlot.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kelm::report {
namespace {

bool IsOutput(const records::RangeResult& range) { return range.channel.rfind("DAC", 0) == 0; }

// The slack absorbs rounding: 0.3 / 0.1 comes out just under 3 and still counts as whole.
bool Whole(double value) { return std::abs(value - std::round(value)) < 1e-6; }

// A tick step of 1, 2, 2.5 or 5 times a power of ten, giving about `count`
// ticks.
double NiceStep(double extent, int count) {
  // `extent` must be above zero, as its logarithm is taken. For 20 and 6, raw is 3.33 and power 1,
  // so the step is 5. The small slack below keeps a raw value that rounding pushed just over 2
  // from jumping to 2.5.
  const double raw = extent / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power >= raw * (1 - 1e-9)) return m * power;
  // Reached when raw lies between 5 and 10 powers: 40 over 5 gives 8, hence a step of 10.
  return 10 * power;
}

// Ticks at a nice step, about six of them, with a tick at each end of the
// axis where some step near that allows, so that the axis reads as the
// range's span.
std::vector<double> Ticks(double low, double high) {
  // The first count whose step divides both ends wins; if none does, this first step stays. For
  // -1.25 to 1.25, counts 6 and 8 give 0.5, which misses the ends, and 10 gives 0.25, which fits
  // and makes 11 ticks.
  double step = NiceStep(high - low, 6);
  for (int c : {6, 8, 10, 5, 4})
    if (const double s = NiceStep(high - low, c); Whole(low / s) && Whole(high / s)) {
      step = s;
      break;
    }
  std::vector<double> ticks;
  // t counts whole steps, so rounding does not build up as it would by adding the step repeatedly.
  // The slack at both ends keeps a tick that falls on the axis limit.
  for (double t = std::ceil(low / step - 1e-6); t * step <= high + step * 1e-6; t += 1)
    ticks.push_back(t * step + 0.0);  // never "-0"
  return ticks;
}

// As few decimals as the step needs.
QString TickText(double value, double step) {
  // A step of 0.25 needs two decimals, since 0.25 and 2.5 are not whole but 25 is; 5 needs none.
  int decimals = 0;
  while (decimals < 6 && !Whole(step * std::pow(10.0, decimals))) ++decimals;
  return QString::number(value, 'f', decimals);
}

// The line has to run from left to right, while the record's order stays as it is for the table.
// The pointers refer into `points`, which must outlive the result.
std::vector<const records::PointResult*> ByVolts(const std::vector<records::PointResult>& points) {
  std::vector<const records::PointResult*> sorted;
  for (const records::PointResult& p : points) sorted.push_back(&p);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->expectedVolts < b->expectedVolts; });
  return sorted;
}

}  // namespace

Span RangeSpan(const records::RangeResult& range) {
  // A gain below 1 counts as 1, which avoids a division by zero, and an output ignores its gain. A
  // bipolar input at gain 8 spans -1.25 V to 1.25 V.
  const double divisor = IsOutput(range) || range.gain < 1 ? 1.0 : double(range.gain);
  return {range.unipolar ? 0.0 : -10.0 / divisor, 10.0 / divisor};
}

QString VoltsHeading(const records::RangeResult& range) {
  return IsOutput(range) ? "Output (V)" : "Applied (V)";
}

void DrawRangePlot(QPainter& painter, const QRectF& area, const records::RangeResult& range) {
  // Paired with the restore at the end, so the caller's pen, font and brush come back unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(area, Qt::white);
  // At a height of 560 the unit is 14, the labels are 16 pixels and the title 22. The lower limit
  // of 1 is there because a pixel size must be positive.
  const double unit = area.height() / 40;  // one text line's worth of the plot's height
  QFont labels = painter.font();
  labels.setPixelSize(std::max(1, int(unit * 1.2)));
  QFont title = labels;
  title.setPixelSize(std::max(1, int(unit * 1.6)));
  title.setBold(true);
  const QFontMetricsF metrics(labels, painter.device());

  const Span span = RangeSpan(range);
  // The largest error or tolerance of both stages sets the scale, so neither the points nor the
  // band run off the top or bottom.
  double extent = 0;
  for (const auto* list : {&range.asFound, &range.asLeft})
    for (const records::PointResult& p : *list)
      extent = std::max({extent, std::abs(p.errorVolts), p.toleranceVolts});
  // Without points, or with nothing but zeros, the axis would have no height and NiceStep no
  // logarithm to take.
  if (extent <= 0) extent = 1e-3;
  const std::vector<double> yTicks = Ticks(-1.2 * extent, 1.2 * extent);
  const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : extent;
  const double yLow = std::min(-1.2 * extent, yTicks.front()), yHigh = std::max(1.2 * extent, yTicks.back());
  const std::vector<double> xTicks = Ticks(span.low, span.high);
  const double xStep = xTicks.size() > 1 ? xTicks[1] - xTicks[0] : 1;

  double labelWidth = 0;
  for (double t : yTicks) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(TickText(t, yStep)));
  // Leaves 3 units above for the title, 7 below for tick labels, axis title and legend, and 2 at
  // the right.
  const QRectF frame(area.left() + labelWidth + 4 * unit, area.top() + 3 * unit,
                     area.width() - labelWidth - 6 * unit, area.height() - 10 * unit);
  const auto px = [&](double v) { return frame.left() + (v - span.low) / (span.high - span.low) * frame.width(); };
  // Painter coordinates grow downwards, so the value is subtracted from the bottom edge.
  const auto py = [&](double v) { return frame.bottom() - (v - yLow) / (yHigh - yLow) * frame.height(); };

  painter.setFont(title);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), 3 * unit), Qt::AlignCenter,
                   "Error against " + VoltsHeading(range).section(' ', 0, 0).toLower() + " voltage");
  painter.setFont(labels);
  const QPen grid(QColor(220, 220, 220), 0);
  for (double t : xTicks) {
    painter.setPen(grid);
    painter.drawLine(QPointF(px(t), frame.top()), QPointF(px(t), frame.bottom()));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(px(t) - 4 * unit, frame.bottom() + 0.3 * unit, 8 * unit, 1.6 * unit),
                     Qt::AlignHCenter | Qt::AlignTop, TickText(t, xStep));
  }
  for (double t : yTicks) {
    painter.setPen(grid);
    painter.drawLine(QPointF(frame.left(), py(t)), QPointF(frame.right(), py(t)));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(frame.left() - labelWidth - 0.6 * unit, py(t) - unit, labelWidth, 2 * unit),
                     Qt::AlignRight | Qt::AlignVCenter, TickText(t, yStep));
  }
  painter.drawText(QRectF(frame.left(), frame.bottom() + 2 * unit, frame.width(), 1.6 * unit),
                   Qt::AlignHCenter | Qt::AlignTop, VoltsHeading(range));
  painter.save();
  // After the turn the local x axis runs up the page, so the text's box is as wide as the frame is
  // high and is centred on its middle.
  painter.translate(area.left() + 0.2 * unit, frame.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-frame.height() / 2, 0, frame.height(), 1.6 * unit), Qt::AlignCenter, "Error (V)");
  painter.restore();

  painter.save();
  // Keeps the series inside the frame; the restore below lifts the clip before the border and
  // legend are drawn.
  painter.setClipRect(frame);
  const auto& reference = range.asLeft.empty() ? range.asFound : range.asLeft;
  if (!reference.empty()) {
    // The first point's tolerance stands for the whole width of the band.
    const double tolerance = reference.front().toleranceVolts;
    const QRectF band(QPointF(frame.left(), py(tolerance)), QPointF(frame.right(), py(-tolerance)));
    painter.fillRect(band, QColor(0, 150, 0, 50));
    painter.setPen(QPen(QColor(0, 150, 0), 0));
    painter.drawLine(band.topLeft(), band.topRight());
    painter.drawLine(band.bottomLeft(), band.bottomRight());
  }
  const auto series = [&](const std::vector<records::PointResult>& points, const QColor& colour) {
    QPainterPath line;
    for (const records::PointResult* p : ByVolts(points)) {
      const QPointF at(px(p->expectedVolts), py(p->errorVolts));
      line.elementCount() == 0 ? line.moveTo(at) : line.lineTo(at);
    }
    painter.setPen(QPen(colour, unit * 0.2));
    // The path is open, and a brush left from the previous series' markers would fill the area
    // under it.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.setBrush(colour);
    for (const records::PointResult& p : points)
      painter.drawEllipse(QPointF(px(p.expectedVolts), py(p.errorVolts)), unit * 0.5, unit * 0.5);
  };
  const QColor found(200, 0, 0), left(0, 0, 200), band(0, 150, 0);
  // As left comes second, so it lies on top where the two coincide.
  series(range.asFound, found);
  series(range.asLeft, left);
  painter.restore();
  painter.setPen(QPen(Qt::black, 0));
  // With a brush set, the border's rectangle would paint over the plot.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame);

  // The legend under the axis title, each entry as its series is drawn.
  double x = frame.left();
  const double y = area.bottom() - 2 * unit;
  for (const auto& [name, colour] : {std::pair<QString, QColor>{"Tolerance", band}, {"As found", found}, {"As left", left}}) {
    painter.fillRect(QRectF(x, y + 0.3 * unit, 2 * unit, unit), name == "Tolerance" ? QColor(0, 150, 0, 50) : colour);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 2.6 * unit, y + 1.2 * unit), name);
    // Swatch, gap and text take 2.6 units plus the name, which leaves 1.4 before the next entry.
    x += 4 * unit + metrics.horizontalAdvance(name);
  }
  painter.restore();
}

QImage RangePlot(const records::RangeResult& range) {
  QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  DrawRangePlot(painter, QRectF(0, 0, kPlotWidth, kPlotHeight), range);
  return image;
}

}  // namespace kelm::report
