#include "gui/ControlFactory.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <cstdlib>

#include "gui/AutoRadioButton.h"
#include "gui/ColorLabel.h"
#include "gui/TableControl.h"

namespace kelm {
namespace {

QString Caption(const ControlTemplate& control) {
  return QString::fromUtf8(control.caption != nullptr ? control.caption : "");
}

// Static texts are top-aligned and wrap, as the window system draws them;
// plain text, so nothing a path or a message holds is read as markup.
void SetUpStaticText(StaticText* label, const ControlTemplate& control) {
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (control.style & kRightAlign) horizontal = Qt::AlignRight;
  if (control.style & kCentre) horizontal = Qt::AlignHCenter;
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setText(Caption(control));
}

// The whole rectangle of a check box takes the click, as in the templates'
// window system, not only the indicator and its text.
template <typename Button>
class WholeRectButton : public Button {
 public:
  using Button::Button;

 protected:
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

QPushButton* MakePushButton(const ControlTemplate& control, QWidget* parent) {
  auto* button = new QPushButton(Caption(control), parent);
  // Enter presses the template's default button only, not the focused one.
  button->setAutoDefault(false);
  button->setDefault(control.kind == ControlKind::DefaultPushButton);
  return button;
}

QFrame* MakeEtchedLine(const ControlTemplate& control, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(control.width >= control.height ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

int ResourceNumber(const char* caption) {
  return caption != nullptr ? std::atoi(caption) : 0;
}

ControlFactory::ControlFactory(const DialogUnits& units, ImageSource images, ImageNames names)
    : units_(units), images_(std::move(images)), names_(std::move(names)) {}

QWidget* ControlFactory::Create(const ControlTemplate& control, QWidget* parent) const {
  QWidget* widget = CreateWidget(control, parent);
  QRect rect = units_.ToPixels(control.x, control.y, control.width, control.height);
  // An etched line of one unit still needs two pixels to show its groove.
  if (control.kind == ControlKind::EtchedLine) rect.setSize(rect.size().expandedTo({2, 2}));
  widget->setGeometry(rect);
  // Images fit the control, so they are set once its size is known.
  if (control.kind == ControlKind::ImageButton || control.kind == ControlKind::Bitmap)
    SetImage(widget, ResourceNumber(control.caption));
  if (control.accessibleName != nullptr) widget->setAccessibleName(QString::fromUtf8(control.accessibleName));
  if (widget->focusPolicy() != Qt::NoFocus)
    widget->setFocusPolicy((control.style & kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
  widget->setEnabled((control.style & kDisabled) == 0);
  widget->setVisible((control.style & kVisible) != 0);
  return widget;
}

QWidget* ControlFactory::CreateWidget(const ControlTemplate& control, QWidget* parent) const {
  switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return MakePushButton(control, parent);
    case ControlKind::RadioButton:
      return new AutoRadioButton(Caption(control), parent);
    case ControlKind::CheckBox:
      return new WholeRectButton<QCheckBox>(Caption(control), parent);
    case ControlKind::GroupBox: {
      auto* group = new QGroupBox(Caption(control), parent);
      // Only a frame: the controls inside are its siblings and take the clicks.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      return group;
    }
    case ControlKind::Static: {
      auto* label = new StaticText(parent);
      SetUpStaticText(label, control);
      return label;
    }
    case ControlKind::ColorLabel: {
      auto* label = new ColorLabel(parent);
      SetUpStaticText(label, control);
      return label;
    }
    case ControlKind::ImageButton: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);
      button->setFlat(true);
      return button;
    }
    case ControlKind::Bitmap: {
      auto* picture = new QLabel(parent);
      picture->setScaledContents(true);
      if (control.style & kSunken) picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      return picture;
    }
    case ControlKind::EtchedLine:
      return MakeEtchedLine(control, parent);
    case ControlKind::Frame: {
      auto* frame = new QFrame(parent);
      if (control.style & kSunken) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      return frame;
    }
    case ControlKind::Slider: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      slider->setTickPosition(QSlider::NoTicks);
      return slider;
    }
    case ControlKind::ScrollBar: {
      // An arrow (or arrow key) is one line, the trough (or Page Up/Down)
      // ten, whatever range the program gives the bar.
      auto* bar = new QScrollBar(Qt::Vertical, parent);
      bar->setSingleStep(1);
      bar->setPageStep(10);
      // Qt's scroll bars take no focus; this one is a control the operator
      // moves with the keys, so it takes the focus as its style asks.
      bar->setFocusPolicy(Qt::ClickFocus);
      return bar;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(Caption(control), parent);
      edit->setReadOnly((control.style & kReadOnly) != 0);
      edit->setFrame((control.style & kBorder) != 0);
      if (control.style & kCentre) edit->setAlignment(Qt::AlignCenter);
      return edit;
    }
    case ControlKind::ProgressBar: {
      // A trackbar's default range, so a bar set only by position behaves alike.
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ControlKind::Table:
      return new TableControl(parent);
  }
  return new QWidget(parent);
}

void ControlFactory::SetImage(QWidget* control, int resource) const {
  const QPixmap image = images_ ? images_(resource) : QPixmap();
  control->setAccessibleName(names_ ? names_(resource) : QString());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setIcon(QIcon(image));
    button->setIconSize(button->size().shrunkBy({2, 2, 2, 2}).expandedTo({1, 1}));
  } else if (auto* picture = qobject_cast<QLabel*>(control)) {
    picture->setPixmap(image);
  }
}

}  // namespace kelm
