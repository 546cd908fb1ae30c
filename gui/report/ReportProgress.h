#pragma once
// The report drawn on a worker thread while the window shows a progress bar
// that can cancel it; the event loop runs meanwhile, so the window stays
// responsive, and the progress window is application-modal, so nothing else
// starts under it.

#include <optional>

#include "gui/report/ReportDocument.h"

namespace kelm::report {

// Nothing when the operator cancelled it or the progress window was closed.
std::optional<RenderedReport> RenderWithProgress(const records::CalibrationRecord& record);

}  // namespace kelm::report
