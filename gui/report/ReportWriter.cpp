/*
 * Writes a calibration record as an HTML file and then as a PDF. The plots are drawn once and
 * shared by both, and ReportHtml builds the page twice with different picture sources. The HTML is
 * committed before the PDF is begun, so a failure in the PDF leaves the new HTML in place.
 */
#include "gui/report/ReportWriter.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>
#include <vector>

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

// Puts the path and Qt's reason into error and returns false, so that a caller can leave with one
// return statement.
bool Fail(QSaveFile& file, std::string& error) {
  error = file.fileName().toStdString() + ": " + file.errorString().toStdString();
  file.cancelWriting();
  return false;
}

}  // namespace

bool QtReportWriter::Write(const records::CalibrationRecord& record, const std::string& pdfPath,
                           const std::string& htmlPath, std::string& error) {
  std::vector<QImage> plots;
  // One plot per range, in record order: the index ReportHtml passes is the index into plots.
  for (const records::RangeResult& range : record.ranges) plots.push_back(RangePlot(range));

  QSaveFile html(QString::fromStdString(htmlPath));
  if (!html.open(QIODevice::WriteOnly)) return Fail(html, error);
  const QString page = ReportHtml(record, [&](std::size_t i) {
    return "data:image/png;base64," + QString::fromLatin1(Png(plots[i]).toBase64());
  });
  if (html.write(page.toUtf8()) < 0 || !html.commit()) return Fail(html, error);

  QSaveFile pdf(QString::fromStdString(pdfPath));
  if (!pdf.open(QIODevice::WriteOnly)) return Fail(pdf, error);
  {
    QPdfWriter writer(&pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    writer.setTitle(QString("Calibration report, board %1").arg(record.boardIndex));
    writer.setCreator(QString::fromStdString(record.program + " " + record.version));
    QTextDocument document;
    // The resource names have to equal those the lambda below gives, plot0.png for the first
    // range, and have to be known before the page is laid out.
    for (std::size_t i = 0; i < plots.size(); ++i)
      document.addResource(QTextDocument::ImageResource, QUrl(QString("plot%1.png").arg(i)),
                           plots[i]);
    document.setHtml(ReportHtml(record, [](std::size_t i) { return QString("plot%1.png").arg(i); }));
    document.print(&writer);
  }
  // QSaveFile remembers a failed write and then refuses the commit, so errors during printing show
  // up here. The block above has ended the writer, which uses this file, by then.
  if (!pdf.commit()) return Fail(pdf, error);
  return true;
}

}  // namespace kelm::report
