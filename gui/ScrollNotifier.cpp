#include "gui/ScrollNotifier.h"

#include "common/toolkit/Messages.h"

namespace kelm {
namespace {

int CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SB_LINELEFT;
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINERIGHT;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGELEFT;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGERIGHT;
    case QAbstractSlider::SliderToMinimum: return SB_LEFT;
    case QAbstractSlider::SliderToMaximum: return SB_RIGHT;
    default: return SB_THUMBTRACK;  // SliderMove: dragged or wheeled
  }
}

}  // namespace

ScrollNotifier::ScrollNotifier(QAbstractSlider* slider, Notify notify)
    : QObject(slider), slider_(slider), notify_(std::move(notify)) {
  connect(slider, &QAbstractSlider::actionTriggered, this, &ScrollNotifier::OnAction);
  connect(slider, &QAbstractSlider::sliderReleased, this, &ScrollNotifier::OnReleased);
}

// The slider has moved its position already but not yet its value; the
// handler reads the position, and a position it sets itself stands.
void ScrollNotifier::OnAction(int action) {
  if (action == QAbstractSlider::SliderNoAction) return;
  notify_(CodeOf(action), slider_->sliderPosition());
  // A step or a wheel turn is over at once; a drag ends when released.
  if (!slider_->isSliderDown()) notify_(SB_ENDSCROLL, slider_->sliderPosition());
}

void ScrollNotifier::OnReleased() {
  notify_(SB_THUMBPOSITION, slider_->sliderPosition());
  notify_(SB_ENDSCROLL, slider_->sliderPosition());
}

}  // namespace kelm
