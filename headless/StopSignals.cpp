/*
 * Turns the stop signals into a callback on a dedicated thread. The constructor blocks them before
 * it opens the descriptor they are read from, then starts the thread, which polls that descriptor
 * and an event counter. The destructor writes the counter, joins the thread and only then unblocks
 * the signals.
 */
#include "headless/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace kelm {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC));
  quit_.Reset(eventfd(0, EFD_CLOEXEC));
  thread_ = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals() {
  const std::uint64_t one = 1;
  const ssize_t ignored = write(quit_.Get(), &one, sizeof one);
  (void)ignored;
  thread_.join();
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopSignals::Wait() {
  bool asked = false;
  for (;;) {
    pollfd fds[2] = {{signals_.Get(), POLLIN, 0}, {quit_.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The destructor's wake-up goes first: a signal seen by the same poll starts nothing.
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (read(signals_.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (!asked) {
      asked = true;
      if (onStop_) onStop_(signal);
      continue;
    }
    // Asked again: the default way, at once, from this thread.
    std::signal(signal, SIG_DFL);
    // Still blocked, the raised signal would merely stay pending; unblocked in this thread, its
    // default action ends the whole process.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
}

}  // namespace kelm
