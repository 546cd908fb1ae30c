#include "gui/programs/SuiteImages.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "trimin/TriminTemplates.h"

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

enum class CellMark { None, Check, Cross };

// A cell of the results grid: grey, or yellow for the page on screen, with
// the point's outcome drawn over it.
QPixmap Cell(bool current, CellMark mark) {
  constexpr int kSize = 48;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(current ? QColor(255, 255, 0) : QColor(192, 192, 192));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (mark) {
    case CellMark::None:
      break;
    case CellMark::Check: {
      p.setPen(QPen(QColor(0, 128, 0), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF stroke[] = {{11, 25}, {20, 35}, {37, 13}};
      p.drawPolyline(stroke, 3);
      break;
    }
    case CellMark::Cross:
      p.setPen(QPen(QColor(255, 0, 0), 6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 12), QPointF(36, 36));
      p.drawLine(QPointF(36, 12), QPointF(12, 36));
      break;
  }
  return pixmap;
}

}  // namespace

QPixmap SuiteImage(int resource) {
  switch (resource) {
    case kIconResource: return Icon();
    case kLogoResource: return Logo();
    case IDB_CELL_NOT_RUN: return Cell(false, CellMark::None);
    case IDB_CELL_PASSED: return Cell(false, CellMark::Check);
    case IDB_CELL_FAILED: return Cell(false, CellMark::Cross);
    case IDB_CELL_CUR_NOT_RUN: return Cell(true, CellMark::None);
    case IDB_CELL_CUR_PASSED: return Cell(true, CellMark::Check);
    case IDB_CELL_CUR_FAILED: return Cell(true, CellMark::Cross);
    default: return {};
  }
}

}  // namespace kelm
