// What a report costs as the record grows: 8 and 64 ranges written by the
// programs' writer (drawn on its worker, the window's event loop running)
// against the writer it replaced, which drew each plot with Qt Charts,
// encoded it as PNG and printed the HTML page into the PDF, all on the
// user-interface thread. Each iteration writes with both, so both see the
// same machine. `ui_stall_ms` is the longest the user-interface thread went
// without running its event loop while the report was written.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/BenchSupport.h"
#include "gui/report/ReportHtml.h"
#include "gui/report/ReportWriter.h"
#include "tests/records/RecordSamples.h"

namespace kelm {
namespace {

using Seconds = std::chrono::duration<double>;

// The replaced writer, kept here only as the peer to measure against.
namespace naive {

// Adds one list of points to the chart as a line with markers on top. Both axes must already
// belong to the chart, which is why RangePlot adds them first. An empty list adds nothing, so it
// gets no legend entry either.
void AddPoints(QChart& chart, const std::vector<records::PointResult>& points, const QString& name,
               const QColor& colour, QValueAxis& x, QValueAxis& y) {
  if (points.empty()) return;
  // A line series joins points in the order they are appended, so a copy is sorted by applied
  // voltage. Points taken as 5, -5, 0 would otherwise be drawn as a line that doubles back on
  // itself.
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
  // The chart takes ownership of a series in addSeries, and attachAxis works only once series and
  // axis are in the same chart, so this order matters.
  for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(marks)}) {
    chart.addSeries(s);
    s->attachAxis(&x);
    s->attachAxis(&y);
  }
  // The named line already stands for this list in the legend, so the scatter series' own nameless
  // entry is hidden.
  chart.legend()->markers(marks).front()->setVisible(false);
}

// Draws one range off screen. The scene owns the chart, and the chart owns its axes and series, so
// everything made with new here is freed when the scene goes out of scope.
QImage RangePlot(const records::RangeResult& range) {
  constexpr int kWidth = 1280, kHeight = 640;
  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setTitle("Error against applied voltage");
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setTitleText("Applied (V)");
  y->setTitleText("Error (V)");
  QFont title;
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
  // Starting from 0 keeps zero volts on the x axis: points from 2 to 9 V give low 0 and high 9.
  // The extent takes in the tolerances as well as the errors, so the band always fits the plot.
  double low = 0, high = 0, extent = 0;
  // The band is flat, at the tolerance of the first as-left point, or of the first as-found point
  // when nothing was left adjusted.
  const auto& reference = range.asLeft.empty() ? range.asFound : range.asLeft;
  for (const auto* list : {&range.asFound, &range.asLeft})
    for (const records::PointResult& p : *list) {
      low = std::min(low, p.expectedVolts);
      high = std::max(high, p.expectedVolts);
      extent = std::max({extent, std::abs(p.errorVolts), p.toleranceVolts});
    }
  if (!reference.empty()) {
    const double tolerance = reference.front().toleranceVolts;
    auto* band = new QAreaSeries;
    // An area series does not take ownership of its two edge lines; making the band their parent
    // frees them with it.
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
  // The margin is 5% of the span plus one volt, so the axis keeps a width even when every point is
  // at 0. For -10 to 10 V it is 0.05 * 21 = 1.05, giving -11.05 to 11.05 before rounding to nice
  // ticks.
  x->setRange(low - 0.05 * (high - low + 1), high + 0.05 * (high - low + 1));
  x->applyNiceNumbers();
  // Symmetric about zero: an extent of 0.005 V gives -0.006 to 0.006. The 1e-3 stands in when all
  // errors and tolerances are 0, which would leave an empty axis.
  y->setRange(-1.2 * (extent > 0 ? extent : 1e-3), 1.2 * (extent > 0 ? extent : 1e-3));
  QGraphicsScene scene;
  scene.addItem(chart);
  chart->setGeometry(0, 0, kWidth, kHeight);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be filled before painting.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
  return image;
}

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Builds the page for both outputs. `source` is asked for each range's image address by index, so
// the HTML can embed its data while the PDF refers to named resources.
QString Page(const records::CalibrationRecord& record, const std::function<QString(std::size_t)>& source) {
  const report::ReportContent content = report::ReportBlocks(record);
  QString html = "<html><head><style>" + content.style + "</style></head><body>" + content.head;
  for (std::size_t i = 0; i < content.ranges.size(); ++i)
    html += content.ranges[i] + report::PlotImage(source(i));
  return html + content.closing + "</body></html>";
}

// Draws the plots once and uses them for both files. QSaveFile replaces its target only on commit,
// but the HTML is committed first, so a failure in the PDF part leaves a new HTML file behind.
bool Write(const records::CalibrationRecord& record, const QString& pdfPath, const QString& htmlPath) {
  std::vector<QImage> plots;
  for (const records::RangeResult& range : record.ranges) plots.push_back(RangePlot(range));
  QSaveFile html(htmlPath);
  if (!html.open(QIODevice::WriteOnly)) return false;
  html.write(Page(record, [&](std::size_t i) {
               return "data:image/png;base64," + QString::fromLatin1(Png(plots[i]).toBase64());
             }).toUtf8());
  if (!html.commit()) return false;
  QSaveFile pdf(pdfPath);
  if (!pdf.open(QIODevice::WriteOnly)) return false;
  {
    // The inner scope destroys the PDF writer while its file is still open, before commit closes
    // it and moves it into place.
    QPdfWriter writer(&pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    QTextDocument document;
    for (std::size_t i = 0; i < plots.size(); ++i)
      document.addResource(QTextDocument::ImageResource, QUrl(QString("plot%1.png").arg(i)), plots[i]);
    document.setHtml(Page(record, [](std::size_t i) { return QString("plot%1.png").arg(i); }));
    document.print(&writer);
  }
  return pdf.commit();
}

}  // namespace naive

// Makes a record with `count` ranges by repeating the sample record's first range, so the cost can
// be followed as the record grows.
records::CalibrationRecord Ranges(int count) {
  records::CalibrationRecord record = records::test::FullRecord();
  // Copied by value, because assign replaces the very element it would otherwise refer to.
  const records::RangeResult sample = record.ranges[0];
  record.ranges.assign(std::size_t(count), sample);
  for (int i = 0; i < count; ++i) {
    // Gains run 1, 2, 4, 8 and the polarity changes every four ranges: range 5 gets gain 2 and is
    // unipolar. The pattern repeats after eight.
    record.ranges[std::size_t(i)].gain = 1 << (i % 4);
    record.ranges[std::size_t(i)].unipolar = (i / 4) % 2;
  }
  return record;
}

// The longest the event loop went without turning while `work` ran in it.
double LongestStall(const std::function<void()>& work) {
  QElapsedTimer since;
  double longest = 0;
  QTimer tick;
  tick.setInterval(1);
  // Each tick notes the time since the one before, about 1 ms while the loop turns freely.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, double(since.nsecsElapsed()) * 1e-9);
    since.restart();
  });
  since.start();
  tick.start();
  work();
  // The stretch after the last tick counts too. If `work` never runs the event loop, no tick fires
  // and this is the whole stall.
  return std::max(longest, double(since.nsecsElapsed()) * 1e-9);
}

void ReportAgainstReplacedWriter(benchmark::State& state) {
  const int ranges = int(state.range(0));
  const records::CalibrationRecord record = Ranges(ranges);
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("report.pdf").toStdString(), html = dir.filePath("report.html").toStdString();
  report::QtReportWriter writer;
  double ours = 0, replaced = 0, stall = 0;
  bool written = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    stall = std::max(stall, LongestStall([&] {
                       std::string error;
                       // The call stands before `&& written`, so the writer still runs, and is
                       // timed, after an earlier failure.
                       written = writer.Write(record, pdf, html, error) && written;
                     }));
    const auto middle = std::chrono::steady_clock::now();
    written = naive::Write(record, dir.filePath("naive.pdf"), dir.filePath("naive.html")) && written;
    ours += Seconds(middle - start).count();
    replaced += Seconds(std::chrono::steady_clock::now() - middle).count();
  }
  if (!written) state.SkipWithError("a report was not written");
  const double n = double(state.iterations());
  state.counters["report_s"] = ours / n;
  // Mean per range: 1.6 s over 2 iterations of 8 ranges gives 100 ms.
  state.counters["ms_per_range"] = 1e3 * ours / n / ranges;
  state.counters["replaced_ms_per_range"] = 1e3 * replaced / n / ranges;
  state.counters["ratio"] = replaced / ours;
  // The worst stall of all iterations, not a mean, and for the new writer only.
  state.counters["ui_stall_ms"] = 1e3 * stall;
}
// Real time is used because work done on a worker thread does not show in the main thread's CPU
// time. The reported time covers both writers; the counters separate them.
BENCHMARK(ReportAgainstReplacedWriter)->ArgName("ranges")->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelm

int main(int argc, char** argv) {
  kelm::bench::PrivateFolders folders("kelm-report-bench");
  // Qt picks its platform plugin when the application object is constructed, so this must come
  // first. Offscreen lets the bench run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
