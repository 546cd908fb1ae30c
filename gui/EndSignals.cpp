#include "gui/EndSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace kelm {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The handler's only way out; one program has one set of handlers.
int signalSocket = -1;

void RestoreDefaults() {
  for (int s : kEndSignals) std::signal(s, SIG_DFL);
}

extern "C" void OnEndSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Nothing else is safe here; a full socket means a signal is waiting anyway.
  const ssize_t ignored = write(signalSocket, &byte, 1);
  (void)ignored;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> onEnd) : onEnd_(std::move(onEnd)) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
  read_.Reset(fds[0]);
  write_.Reset(fds[1]);
  signalSocket = write_.Get();
  notifier_ = std::make_unique<QSocketNotifier>(read_.Get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Arrived(); });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kEndSignals) sigaction(s, &action, nullptr);
}

EndSignals::~EndSignals() {
  if (!notifier_) return;
  RestoreDefaults();
  signalSocket = -1;
}

void EndSignals::Arrived() {
  unsigned char byte = 0;
  if (read(read_.Get(), &byte, 1) != 1) return;
  notifier_->setEnabled(false);
  // The exit path may take a while (a block to finish, a restore); asked
  // again, the program ends at once.
  RestoreDefaults();
  if (onEnd_) onEnd_(byte);
}

}  // namespace kelm
