#include "gui/report/ReportProgress.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <limits>

namespace kelm::report {
namespace {

constexpr int kShowAfterMs = 300;

}  // namespace

std::optional<RenderedReport> RenderWithProgress(const records::CalibrationRecord& record) {
  std::atomic<bool> stop{false};
  QProgressDialog dialog("Writing the calibration report...", "Cancel", 0, 0);
  dialog.setWindowTitle("Report");
  dialog.setWindowModality(Qt::ApplicationModal);
  // Shown below, never by the dialog's own estimate.
  dialog.setMinimumDuration(std::numeric_limits<int>::max());
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  // Cancel, Escape and the window closed (as a stop signal does) all stop
  // the worker at its next step.
  QObject::connect(&dialog, &QProgressDialog::canceled, [&stop] { stop = true; });
  QObject::connect(&dialog, &QDialog::rejected, [&stop] { stop = true; });

  QFutureWatcher<std::optional<RenderedReport>> watcher;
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
  // A short report ends before the window would be worth showing; until it
  // shows, the operator's clicks and keys wait, so that no command starts
  // under the report. Once shown, the window's modality keeps them out.
  QTimer later;
  later.setSingleShot(true);
  QObject::connect(&later, &QTimer::timeout, &loop, &QEventLoop::quit);
  later.start(kShowAfterMs);
  if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!watcher.isFinished()) {
    dialog.show();
    loop.exec();
  }
  // The worker's queued updates to the dialog are dropped with it.
  return watcher.result();
}

}  // namespace kelm::report
