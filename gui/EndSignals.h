#pragma once
// SIGTERM, SIGHUP and SIGINT (kill, the end of the session, Ctrl+C in the
// starting terminal) end a program of the suite through its own exit path,
// which puts a board's stored constants back, instead of at once. The
// signal handler only writes to a socket; the program hears of it on the UI
// thread. A second signal while the exit path runs ends the program the
// default way.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/UniqueFd.h"

namespace kelm {

class EndSignals final : public QObject {
 public:
  // `onEnd` runs on the UI thread, once, for the first of the signals.
  explicit EndSignals(std::function<void(int signal)> onEnd);
  // The signals get their default handling back.
  ~EndSignals() override;
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  void Arrived();

  std::function<void(int)> onEnd_;
  UniqueFd read_, write_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelm
