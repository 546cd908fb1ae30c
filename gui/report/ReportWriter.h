#pragma once
// The programs' report writer: the record's pages as a self-contained HTML
// file (the plots inline as PNG data) and as a PDF, drawn on a worker with
// progress shown. Each file replaces its old version only when it is whole
// (ReportFiles); a report cancelled writes neither.

#include "records/RecordServices.h"

namespace kelm::report {

class QtReportWriter final : public records::IReportWriter {
 public:
  bool Write(const records::CalibrationRecord& record, const std::string& pdfPath,
             const std::string& htmlPath, std::string& error) override;
};

}  // namespace kelm::report
