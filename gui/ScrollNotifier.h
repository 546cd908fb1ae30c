#pragma once
// Turns what the operator does to a slider or scroll bar into the scroll
// codes of the window system: a line or page step, the thumb tracked while
// dragged and its final position, then the end of the scroll.

#include <QAbstractSlider>
#include <QObject>
#include <functional>

namespace kelm {

class ScrollNotifier : public QObject {
  Q_OBJECT
 public:
  using Notify = std::function<void(int code, int position)>;

  // The notifier belongs to the slider and lives as long as it does.
  ScrollNotifier(QAbstractSlider* slider, Notify notify);

 private:
  void OnAction(int action);
  void OnReleased();

  QAbstractSlider* slider_;
  Notify notify_;
};

}  // namespace kelm
