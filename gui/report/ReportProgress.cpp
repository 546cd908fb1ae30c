#include "gui/report/ReportProgress.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace kelm::report {

std::optional<ReportFiles> RenderWithProgress(const records::CalibrationRecord& record) {
  std::atomic<bool> stop{false};
  QProgressDialog dialog("Writing the calibration report...", "Cancel", 0, 0);
  dialog.setWindowTitle("Report");
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(300);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  // Cancel, Escape and the window closed (as a stop signal does) all stop
  // the worker at its next step.
  QObject::connect(&dialog, &QProgressDialog::canceled, [&stop] { stop = true; });
  QObject::connect(&dialog, &QDialog::rejected, [&stop] { stop = true; });

  QFutureWatcher<std::optional<ReportFiles>> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
  // The copy is the worker's own: the caller's record may change meanwhile.
  watcher.setFuture(QtConcurrent::run([&stop, &dialog, record] {
    return RenderReport(record, [&](int done, int total) {
      QMetaObject::invokeMethod(
          &dialog,
          [&dialog, done, total] {
            dialog.setMaximum(total);
            dialog.setValue(done);
          },
          Qt::QueuedConnection);
      return !stop;
    });
  }));
  // The worker's queued updates to the dialog are dropped with it, once the
  // worker has ended.
  if (!watcher.isFinished()) loop.exec();
  return watcher.result();
}

}  // namespace kelm::report
