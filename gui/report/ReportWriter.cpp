#include "gui/report/ReportWriter.h"

#include <QSaveFile>

#include "gui/report/ReportProgress.h"

namespace kelm::report {
namespace {

bool Fail(QSaveFile& file, std::string& error) {
  error = file.fileName().toStdString() + ": " + file.errorString().toStdString();
  file.cancelWriting();
  return false;
}

}  // namespace

bool QtReportWriter::Write(const records::CalibrationRecord& record, const std::string& pdfPath,
                           const std::string& htmlPath, std::string& error) {
  const std::optional<ReportFiles> files = RenderWithProgress(record);
  if (!files) {
    error = "cancelled";
    return false;
  }

  QSaveFile html(QString::fromStdString(htmlPath));
  if (!html.open(QIODevice::WriteOnly)) return Fail(html, error);
  if (html.write(files->html) < 0 || !html.commit()) return Fail(html, error);

  QSaveFile pdf(QString::fromStdString(pdfPath));
  if (!pdf.open(QIODevice::WriteOnly)) return Fail(pdf, error);
  if (pdf.write(files->pdf) < 0 || !pdf.commit()) return Fail(pdf, error);
  return true;
}

}  // namespace kelm::report
