#pragma once
// Message boxes asked for on worker threads: the box is shown by the UI
// thread while the worker waits for the answer. Once the UI is closing no
// worker waits any more: a waiting one and every later one get the answer
// that stands for "dismissed" at once, so a worker never blocks the end.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelm {

class BoxRelay {
 public:
  BoxRelay() = default;
  ~BoxRelay() { Close(); }
  BoxRelay(const BoxRelay&) = delete;
  BoxRelay& operator=(const BoxRelay&) = delete;

  // Any thread but the UI thread: runs show on the UI thread and returns its
  // answer, or dismissed when the UI closes first.
  int Ask(std::function<int()> show, int dismissed);
  // UI thread: from here boxes of workers are dismissed.
  void Close();

 private:
  struct Request;

  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
  // Receives the queued calls on the UI thread; its pending calls are dropped
  // with it, before the state above goes.
  QObject uiContext_;
};

}  // namespace kelm
