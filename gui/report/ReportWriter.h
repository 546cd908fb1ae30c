#pragma once
// The programs' report writer: the record's page as a self-contained HTML
// file (the plots inline as PNG data) and as a PDF printed by Qt from the
// same page. Each file replaces its old version only when it is whole
// (ReportFiles).

#include "records/RecordServices.h"

namespace kelm::report {

class QtReportWriter final : public records::IReportWriter {
 public:
  bool Write(const records::CalibrationRecord& record, const std::string& pdfPath,
             const std::string& htmlPath, std::string& error) override;
};

}  // namespace kelm::report
