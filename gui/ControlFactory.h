#pragma once
// Makes the widget of one template control: its kind, its caption, its
// rectangle in pixels and the initial state its style asks for.

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "common/toolkit/DialogTemplate.h"
#include "gui/DialogUnits.h"

namespace kelm {

// Bitmaps and icons by their resource number; a null pixmap when unknown.
using ImageSource = std::function<QPixmap(int resource)>;
// What the picture of a resource number shows, in words, for a screen
// reader; empty when unknown.
using ImageNames = std::function<QString(int resource)>;

// The resource number a Bitmap or ImageButton caption names, 0 when none.
int ResourceNumber(const char* caption);

class ControlFactory {
 public:
  ControlFactory(const DialogUnits& units, ImageSource images, ImageNames names);

  QWidget* Create(const ControlTemplate& control, QWidget* parent) const;
  // The bitmap of an ImageButton or Bitmap control, and its name.
  void SetImage(QWidget* control, int resource) const;

 private:
  QWidget* CreateWidget(const ControlTemplate& control, QWidget* parent) const;

  const DialogUnits& units_;
  ImageSource images_;
  ImageNames names_;
};

}  // namespace kelm
