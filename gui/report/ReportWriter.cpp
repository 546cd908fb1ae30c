#include "gui/report/ReportWriter.h"

#include "gui/report/ReportFiles.h"
#include "gui/report/ReportProgress.h"

namespace kelm::report {

bool QtReportWriter::Write(const records::CalibrationRecord& record, const std::string& pdfPath,
                           const std::string& htmlPath, std::string& error) {
  const std::optional<RenderedReport> files = RenderWithProgress(record);
  if (!files) {
    error = "cancelled";
    return false;
  }
  if (!ReplaceFile(htmlPath, {files->html.constData(), static_cast<std::size_t>(files->html.size())}, error))
    return false;
  return ReplaceFile(pdfPath, {files->pdf.constData(), static_cast<std::size_t>(files->pdf.size())}, error);
}

}  // namespace kelm::report
