#pragma once
// The report of a record as blocks of XHTML, each kept whole on one page:
// the identity of the board and the run, each range's table (its plot goes
// under it), and the closing statement with the signatures. The PDF lays
// the blocks out on pages; the HTML file strings them into the same pages.

#include <QString>
#include <vector>

#include "records/CalibrationRecord.h"

namespace kelm::report {

struct ReportContent {
  QString title;       // the document's title
  QString laboratory;  // who issues it, named in every page's header
  QString certificate;  // "Certificate KL-000042" in every page's header; empty: not numbered
  QString style;       // the style sheet every block is drawn with
  QString head;
  std::vector<QString> ranges;  // one for each range of the record, in order
  QString closing;
};

ReportContent ReportBlocks(const records::CalibrationRecord& record);

// The line at the top of each page.
QString PageHeader(const ReportContent& content, int page, int pages);

// A range's plot as an image element of the given source.
QString PlotImage(const QString& source);

}  // namespace kelm::report
