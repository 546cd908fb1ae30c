#pragma once
// The report page of a record as XHTML: header, the as-found / as-left
// table of each range and gain with pass and fail, and one plot per range,
// whose source each caller gives (an inline data URL for the HTML file, a
// document resource for the PDF).

#include <QString>
#include <functional>

#include "records/CalibrationRecord.h"

namespace kelm::report {

QString ReportHtml(const records::CalibrationRecord& record,
                   const std::function<QString(std::size_t range)>& plotSource);

}  // namespace kelm::report
