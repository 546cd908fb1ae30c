/*
 * Writes a record's report twice from the same markup, first as HTML and then as PDF. The plots
 * are drawn once and serve both, with an image source function telling the two apart. Each result
 * is built whole in memory before ReplaceFile is called.
 */
#include "gui/report/ReportWriter.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <vector>

#include "gui/report/ReportFiles.h"
#include "gui/report/ReportHtml.h"
#include "gui/report/ReportPlot.h"

namespace kelm::report {
namespace {

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

// A failed HTML file stops the work before the PDF is made. If the PDF fails, the new HTML file is
// already in place.
bool QtReportWriter::Write(const records::CalibrationRecord& record, const std::string& pdfPath,
                           const std::string& htmlPath, std::string& error) {
  std::vector<QImage> plots;
  for (const records::RangeResult& range : record.ranges) plots.push_back(RangePlot(range));

  const QByteArray html = ReportHtml(record, [&](std::size_t i) {
                            return "data:image/png;base64," + QString::fromLatin1(Png(plots[i]).toBase64());
                          }).toUtf8();
  if (!ReplaceFile(htmlPath, {html.constData(), static_cast<std::size_t>(html.size())}, error)) return false;

  QByteArray pdf;
  {
    // The block destroys the document, the writer and the buffer, in that order, before `pdf` is
    // read below.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    writer.setTitle(QString("Calibration report, board %1").arg(record.boardIndex));
    writer.setCreator(QString::fromStdString(record.program + " " + record.version));
    QTextDocument document;
    // These names must match the ones given to ReportHtml below, or the document finds no images.
    for (std::size_t i = 0; i < plots.size(); ++i)
      document.addResource(QTextDocument::ImageResource, QUrl(QString("plot%1.png").arg(i)),
                           plots[i]);
    document.setHtml(ReportHtml(record, [](std::size_t i) { return QString("plot%1.png").arg(i); }));
    document.print(&writer);
  }
  return ReplaceFile(pdfPath, {pdf.constData(), static_cast<std::size_t>(pdf.size())}, error);
}

}  // namespace kelm::report
