#include "gui/programs/SuiteImages.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kelm {
namespace {

// A sine wave on a dark screen with a green trace: what a technician sees on
// the bench's scope while calibrating.
QPixmap Icon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(QColor(24, 48, 64));
  p.drawRoundedRect(QRectF(3, 3, 58, 58), 8, 8);
  p.setPen(QPen(QColor(60, 90, 110), 1));
  for (int x = 12; x < 60; x += 12) p.drawLine(x, 8, x, 56);
  for (int y = 12; y < 60; y += 12) p.drawLine(8, y, 56, y);
  QPainterPath wave;
  for (int x = 8; x <= 56; ++x) {
    const double y = 32 - 16 * std::sin((x - 8) / 48.0 * 2 * M_PI);
    x == 8 ? wave.moveTo(x, y) : wave.lineTo(x, y);
  }
  p.setPen(QPen(QColor(80, 230, 120), 3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  return pixmap;
}

QPixmap Logo() {
  QPixmap pixmap(280, 56);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient shade(0, 0, 0, 56);
  shade.setColorAt(0, QColor(30, 70, 120));
  shade.setColorAt(1, QColor(10, 30, 60));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRoundedRect(QRectF(0, 0, 280, 56), 6, 6);
  p.drawPixmap(6, 4, Icon().scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(24);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(62, 2, 214, 32), Qt::AlignLeft | Qt::AlignVCenter, "ZOV73ER");
  font.setBold(false);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(190, 210, 235));
  p.drawText(QRectF(62, 32, 214, 20), Qt::AlignLeft | Qt::AlignVCenter, "73xx calibration");
  return pixmap;
}

}  // namespace

QPixmap SuiteImage(int resource) {
  switch (resource) {
    case kIconResource: return Icon();
    case kLogoResource: return Logo();
    default: return {};
  }
}

}  // namespace kelm
