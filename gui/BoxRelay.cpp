/*
 * Carries a question from a worker to the UI thread and blocks the worker until an answer or the
 * close arrives; both are written under one mutex, so a change between test and wait cannot be
 * missed.
 */
#include "gui/BoxRelay.h"

#include <QMetaObject>
#include <memory>
#include <optional>

namespace kelm {

struct BoxRelay::Request {
  std::optional<int> answer;
};

int BoxRelay::Ask(std::function<int()> show, int dismissed) {
  auto request = std::make_shared<Request>();
  std::unique_lock lock(mutex_);
  if (closed_) return dismissed;
  QMetaObject::invokeMethod(
      &uiContext_,
      [this, request, show = std::move(show)] {
        {
          std::lock_guard guard(mutex_);
          if (closed_) return;
        }
        // Runs without the mutex, so Close and other askers can go on while the box is open.
        const int answer = show();
        {
          std::lock_guard guard(mutex_);
          request->answer = answer;
        }
        answered_.notify_all();
      },
      Qt::QueuedConnection);
  answered_.wait(lock, [&] { return request->answer.has_value() || closed_; });
  return request->answer.value_or(dismissed);
}

void BoxRelay::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  answered_.notify_all();
}

}  // namespace kelm
