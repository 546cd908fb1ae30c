#pragma once
// The report writer a wizard is given in its tests, recording what it is
// asked; it fails with "disk full" when told to.

#include <string>
#include <vector>

#include "records/RecordServices.h"

namespace kelm::records::test {

struct RecordingReportWriter final : IReportWriter {
  bool Write(const CalibrationRecord& record, const std::string& pdfPath, const std::string& htmlPath,
             std::string& error) override {
    written.push_back(record);
    paths.push_back(pdfPath + " " + htmlPath);
    error = "disk full";
    return succeed;
  }
  std::vector<CalibrationRecord> written;
  std::vector<std::string> paths;
  bool succeed = true;
};

}  // namespace kelm::records::test
