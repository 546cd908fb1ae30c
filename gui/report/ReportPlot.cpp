/*
 * Draws the error plot of one range into an image, without a window. RangePlot sets up a chart
 * with its two axes, adds the tolerance band and then the as-found and as-left points through
 * AddPoints, and renders the chart once through a temporary scene. The axes have to be in the
 * chart before a series is attached to them. Fonts and the scene need Qt's application object to
 * exist.
 */
#include "gui/report/ReportPlot.h"

#include <QAreaSeries>
#include <QChart>
#include <QFont>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace kelm::report {
namespace {

void AddPoints(QChart& chart, const std::vector<records::PointResult>& points, const QString& name,
               const QColor& colour, QValueAxis& x, QValueAxis& y) {
  // An empty list adds no series, and so no legend entry either.
  if (points.empty()) return;
  // The line joins points in the order they are appended, so a copy is sorted by voltage; the
  // record keeps its own order.
  std::vector<records::PointResult> sorted = points;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.expectedVolts < b.expectedVolts; });
  auto* line = new QLineSeries;
  auto* marks = new QScatterSeries;
  line->setName(name);
  line->setColor(colour);
  marks->setColor(colour);
  marks->setMarkerSize(9);
  for (const records::PointResult& p : sorted) {
    line->append(p.expectedVolts, p.errorVolts);
    marks->append(p.expectedVolts, p.errorVolts);
  }
  // A series can be attached to an axis only once the chart holds it. The chart also takes over
  // its ownership here.
  for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(marks)}) {
    chart.addSeries(s);
    s->attachAxis(&x);
    s->attachAxis(&y);
  }
  // Line and marks show the same points, so only the line keeps its legend entry. The marker
  // exists only after addSeries, which is why this comes last.
  chart.legend()->markers(marks).front()->setVisible(false);
}

}  // namespace

QImage RangePlot(const records::RangeResult& range) {
  auto* chart = new QChart;
  // The chart is rendered once, so it must show its final state at once.
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setTitle("Error against applied voltage");
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setTitleText("Applied (V)");
  y->setTitleText("Error (V)");
  // Drawn large and scaled down onto the page: fonts to match.
  QFont title;
  // The page shows the 1280 pixels at a width of 560, a factor of 0.4375: 22 points come out near
  // 9.6 and 16 at 7.
  title.setPointSize(22);
  QFont labels;
  labels.setPointSize(16);
  chart->setTitleFont(title);
  chart->legend()->setFont(labels);
  for (QValueAxis* axis : {x, y}) {
    axis->setTitleFont(labels);
    axis->setLabelsFont(labels);
  }
  x->setLabelFormat("%.2f");
  y->setLabelFormat("%.4f");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  // Starting from 0 keeps 0 V within the plot, even when all points lie on one side of it.
  double low = 0, high = 0, extent = 0;
  // The band takes its tolerance from the first as-left point, or from the first as-found one when
  // nothing was measured after the adjustment.
  const auto& reference = range.asLeft.empty() ? range.asFound : range.asLeft;
  for (const auto* list : {&range.asFound, &range.asLeft})
    for (const records::PointResult& p : *list) {
      low = std::min(low, p.expectedVolts);
      high = std::max(high, p.expectedVolts);
      extent = std::max({extent, std::abs(p.errorVolts), p.toleranceVolts});
    }
  if (!reference.empty()) {
    // The band of the tolerance over the whole range.
    const double tolerance = reference.front().toleranceVolts;
    // The area series does not own its edges: they are its children.
    auto* band = new QAreaSeries;
    auto* upper = new QLineSeries(band);
    auto* lower = new QLineSeries(band);
    upper->append(low, tolerance);
    upper->append(high, tolerance);
    lower->append(low, -tolerance);
    lower->append(high, -tolerance);
    band->setUpperSeries(upper);
    band->setLowerSeries(lower);
    band->setName("Tolerance");
    band->setColor(QColor(0, 150, 0, 50));
    band->setBorderColor(QColor(0, 150, 0));
    chart->addSeries(band);
    band->attachAxis(x);
    band->attachAxis(y);
  }
  AddPoints(*chart, range.asFound, "As found", QColor(200, 0, 0), *x, *y);
  AddPoints(*chart, range.asLeft, "As left", QColor(0, 0, 200), *x, *y);
  // The margin is 5 percent of the span plus 1 V. Points from -5 to 5 V give -5.55 to 5.55 before
  // rounding; with no points the axis still has a width, from -0.05 to 0.05.
  x->setRange(low - 0.05 * (high - low + 1), high + 0.05 * (high - low + 1));
  x->applyNiceNumbers();
  // With no error and no tolerance to show, 0.001 V stands in, giving -0.0012 to 0.0012 instead of
  // an empty range.
  y->setRange(-1.2 * (extent > 0 ? extent : 1e-3), 1.2 * (extent > 0 ? extent : 1e-3));

  QGraphicsScene scene;
  scene.addItem(chart);  // the scene owns and deletes it
  chart->setGeometry(0, 0, kPlotWidth, kPlotHeight);
  QImage image(kPlotWidth, kPlotHeight, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is filled before drawing.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Equal source and target rectangles draw the chart at one to one.
  scene.render(&painter, QRectF(0, 0, kPlotWidth, kPlotHeight), QRectF(0, 0, kPlotWidth, kPlotHeight));
  return image;
}

}  // namespace kelm::report
