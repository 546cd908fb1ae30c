/*
 * Turns one calibration record into a PDF and an HTML page, both held in memory and broken into
 * the same pages. The head, each range and the closing are laid out as blocks and measured, then
 * dealt out to pages, and only then painted, because every header names the total number of pages.
 * A single pass over the pages paints the PDF and appends the HTML. Progress is told after the
 * layout and after each range, and a refusal there ends the work without a result.
 */
#include "gui/report/ReportDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "gui/report/ReportHtml.h"
#include "gui/report/ReportPlot.h"

namespace kelm::report {
namespace {

constexpr int kResolution = 150;     // dots per inch of the PDF's layout
constexpr double kPlotShare = 0.85;  // of the page's width
constexpr int kPngQuality = 70;      // zlib level 3: most of the size for a fraction of the time

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", kPngQuality);
  return bytes;
}

// A block as the PDF lays it out: its text, measured at the page's width,
// and, for a range, the plot under it.
struct Block {
  // Held by pointer because a QTextDocument can be neither copied nor moved, while the vector
  // moves its blocks as it grows.
  std::unique_ptr<QTextDocument> text;
  // Index into the record's ranges; -1 for the head and the closing, which have no plot.
  int range = -1;
  double height = 0;
};

}  // namespace

std::optional<RenderedReport> RenderReport(const records::CalibrationRecord& record,
                                        const ReportProgress& progress) {
  const ReportContent content = ReportBlocks(record);
  const int ranges = int(record.ranges.size());
  // One step for the layout and one for each range: three ranges make four steps.
  const int total = ranges + 1;
  int done = 0;
  const auto step = [&] { return !progress || progress(++done, total); };

  RenderedReport files;
  QBuffer pdfBuffer(&files.pdf);
  pdfBuffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&pdfBuffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(kResolution);
  writer.setTitle(content.title);
  writer.setCreator(QString::fromStdString(record.program + " " + record.version));
  const QRectF page = writer.pageLayout().paintRectPixels(kResolution);
  const double width = page.width(), gap = kResolution / 10.0;
  const double plotWidth = width * kPlotShare, plotHeight = plotWidth * kPlotHeight / kPlotWidth;

  const auto document = [&](const QString& html) {
    auto text = std::make_unique<QTextDocument>();
    // The device comes first so that the text is measured at the PDF's resolution. The style sheet
    // too must be set before the HTML, since it does not affect content already there.
    text->documentLayout()->setPaintDevice(&writer);
    text->setDefaultStyleSheet(content.style);
    text->setDocumentMargin(0);
    text->setTextWidth(width);
    text->setHtml("<html><body>" + html + "</body></html>");
    return text;
  };
  std::vector<Block> blocks;
  blocks.push_back({document(content.head), -1, 0});
  for (int i = 0; i < ranges; ++i) blocks.push_back({document(content.ranges[i]), i, 0});
  blocks.push_back({document(content.closing), -1, 0});
  for (Block& b : blocks) b.height = b.text->size().height() + (b.range >= 0 ? plotHeight : 0) + gap;

  // A block that does not fit below the last one starts the next page;
  // every page's header is as tall as the first one's.
  const double headerHeight = document(PageHeader(content, 1, 1))->size().height() + gap;
  // The pages point into `blocks`, which must not grow or move from here on.
  std::vector<std::vector<const Block*>> pages(1);
  double used = 0;
  for (const Block& b : blocks) {
    // With room for 1000 and blocks of 600, 300 and 200, the first two share a page (900) and the
    // third opens the next, as 1100 would not fit. A block taller than the room still goes on an
    // empty page, so no blank page comes before it.
    if (!pages.back().empty() && used + b.height > page.height() - headerHeight) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(&b);
    used += b.height;
  }
  if (!step()) return std::nullopt;

  QString html = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                 "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
                 "<meta charset=\"utf-8\"/>\n<title>" +
                 content.title.toHtmlEscaped() + "</title>\n<style>\n" + content.style +
                 "</style>\n</head>\n<body>\n";
  QPainter painter(&writer);
  const int count = int(pages.size());
  for (int n = 0; n < count; ++n) {
    // The writer begins with its first page open.
    if (n > 0) writer.newPage();
    const QString header = PageHeader(content, n + 1, count);
    html += "<div class=\"page\">\n<div class=\"pageheader\">" + header + "</div>\n";
    // Undoes the shifts of the previous page's blocks, so the header is back at the top.
    painter.resetTransform();
    document(header)->drawContents(&painter);
    painter.translate(0, headerHeight);
    for (const Block* b : pages[n]) {
      b->text->drawContents(&painter);
      // Head and closing are told by their address; their range of -1 must not reach the index.
      html += b == &blocks.front() ? content.head : b == &blocks.back() ? content.closing : content.ranges[b->range];
      if (b->range >= 0) {
        const records::RangeResult& range = record.ranges[b->range];
        DrawRangePlot(painter, QRectF(0, b->text->size().height(), plotWidth, plotHeight), range);
        html += PlotImage("data:image/png;base64," + QString::fromLatin1(Png(RangePlot(range)).toBase64()));
        if (!step()) return std::nullopt;
      }
      painter.translate(0, b->height);
    }
    html += "</div>\n";
  }
  // This completes the PDF in `files.pdf`, so it has to come before `files` is returned.
  painter.end();
  files.html = (html + "</body>\n</html>\n").toUtf8();
  return files;
}

}  // namespace kelm::report
