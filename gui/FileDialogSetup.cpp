/*
 * Translates a file dialog request into the settings of a QFileDialog. The filter string is cut at
 * its bars into pairs of description and patterns, and each pair that has patterns becomes one Qt
 * name filter. The other fields then set the title, modes, options, suffix and initial name.
 */
#include "gui/FileDialogSetup.h"

#include <QRegularExpression>

namespace kelm {
namespace {

// Turns "*.con; *.*" into "*.con *"; empty parts between semicolons vanish.
QString QtPatterns(const QString& patterns) {
  QStringList converted;
  for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString trimmed = pattern.trimmed();
    converted.append(trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
  }
  return converted.join(QLatin1Char(' '));
}

// "Con Files (*.con)" shows its patterns already; Qt reads the patterns
// from the parentheses, so they are written there anew.
QString Description(const QString& text) {
  static const QRegularExpression kTrailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  return QString(text).remove(kTrailingPatterns).trimmed();
}

}  // namespace

QStringList ToNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // The closing double bar leaves empty parts at the end: "A|*.a||" splits into A, *.a and two
  // empty strings, and that second pair is dropped for want of patterns.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QtPatterns(parts.at(i + 1));
    if (patterns.isEmpty()) continue;
    const QString description = Description(parts.at(i));
    filters.append(description.isEmpty() ? patterns
                                         : QStringLiteral("%1 (%2)").arg(description, patterns));
  }
  return filters;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
  // Qt's own dialog on every desktop: the same filters and checks everywhere.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // A save dialog accepts a new name even if fileMustExist is set.
  dialog.setFileMode(request.open && request.fileMustExist ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
  // Opening never asks about overwriting; saving asks only when the request wants it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, request.open || !request.overwritePrompt);
  const QStringList filters = ToNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  QString suffix = QString::fromStdString(request.defaultExtension);
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  if (!request.initialName.empty()) dialog.selectFile(QString::fromStdString(request.initialName));
}

}  // namespace kelm
