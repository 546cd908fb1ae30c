#pragma once
// The report of a record drawn whole in memory: the PDF paged by measure,
// each block whole on a page (a range's plot under its table), a header
// with "Page n of m" on every page; and the HTML file with the same pages,
// the plots inline as PNG, each encoded once. Qt paints here only into
// images and the PDF writer, so this runs on a worker thread.

#include <QByteArray>
#include <functional>
#include <optional>

#include "records/CalibrationRecord.h"

namespace kelm::report {

struct RenderedReport {
  QByteArray pdf, html;
};

// Hears of each step done of `total`; false asks to stop.
using ReportProgress = std::function<bool(int done, int total)>;

// Nothing when `progress` asked to stop.
std::optional<RenderedReport> RenderReport(const records::CalibrationRecord& record,
                                        const ReportProgress& progress = {});

}  // namespace kelm::report
