#pragma once
// The common file dialog's request in Qt's terms: the filter string of the
// window system ("Con Files (*.con)|*.con|All Files (*.*)|*.*||") becomes
// Qt name filters, the default extension a suffix, the flags dialog modes.

#include <QFileDialog>
#include <QStringList>
#include <string>

#include "common/toolkit/Toolkit.h"

namespace kelm {

// Each description keeps its text and lists its patterns in parentheses,
// space-separated, with "*.*" (every file) as "*". A description without a
// pattern is dropped.
QStringList ToNameFilters(const std::string& filter);

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

}  // namespace kelm
