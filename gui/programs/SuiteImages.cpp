#include "gui/programs/SuiteImages.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

// The bench's scope screen that both icons draw on; the painter is left
// open on the pixmap for the trace.
void ScopeScreen(QPainter& p, QPixmap& pixmap) {
  pixmap.fill(Qt::transparent);
  p.begin(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(QColor(24, 48, 64));
  p.drawRoundedRect(QRectF(3, 3, 58, 58), 8, 8);
  p.setPen(QPen(QColor(60, 90, 110), 1));
  for (int x = 12; x < 60; x += 12) p.drawLine(x, 8, x, 56);
  for (int y = 12; y < 60; y += 12) p.drawLine(8, y, 56, y);
  p.setBrush(Qt::NoBrush);
}

// Trimin: a sine wave with a green trace, what a technician sees on the
// scope while calibrating the inputs.
QPixmap TriminIcon() {
  QPixmap pixmap(64, 64);
  QPainter p;
  ScopeScreen(p, pixmap);
  QPainterPath wave;
  for (int x = 8; x <= 56; ++x) {
    const double y = 32 - 16 * std::sin((x - 8) / 48.0 * 2 * M_PI);
    x == 8 ? wave.moveTo(x, y) : wave.lineTo(x, y);
  }
  p.setPen(QPen(QColor(80, 230, 120), 3));
  p.drawPath(wave);
  p.end();
  return pixmap;
}

// Trimout: an output stepping up to the dashed target level, as the slider
// brings a DAC to the voltage the meter must read.
QPixmap TrimoutIcon() {
  QPixmap pixmap(64, 64);
  QPainter p;
  ScopeScreen(p, pixmap);
  QPen target(QColor(240, 240, 240), 1.5);
  target.setDashPattern({2, 2});
  p.setPen(target);
  p.drawLine(QPointF(8, 20), QPointF(56, 20));
  const QPointF steps[] = {{8, 52}, {20, 52}, {20, 40}, {32, 40}, {32, 28}, {44, 28}, {44, 20}, {56, 20}};
  p.setPen(QPen(QColor(240, 160, 48), 3));
  p.drawPolyline(steps, 8);
  p.end();
  return pixmap;
}

// What the logos say, drawn and read out alike.
constexpr const char* kLogoTitle = "ZOV73ER";
constexpr const char* kTriminSubtitle = "73xx calibration";
constexpr const char* kTrimoutSubtitle = "73xx output calibration";

QPixmap Logo(const QPixmap& icon, const char* subtitle) {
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
  p.drawPixmap(6, 4, icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(24);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(62, 2, 214, 32), Qt::AlignLeft | Qt::AlignVCenter, kLogoTitle);
  font.setBold(false);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(190, 210, 235));
  p.drawText(QRectF(62, 32, 214, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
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
    case kIconResource: return TriminIcon();
    case kLogoResource: return Logo(TriminIcon(), kTriminSubtitle);
    case IDB_CELL_NOT_RUN: return Cell(false, CellMark::None);
    case IDB_CELL_PASSED: return Cell(false, CellMark::Check);
    case IDB_CELL_FAILED: return Cell(false, CellMark::Cross);
    case IDB_CELL_CUR_NOT_RUN: return Cell(true, CellMark::None);
    case IDB_CELL_CUR_PASSED: return Cell(true, CellMark::Check);
    case IDB_CELL_CUR_FAILED: return Cell(true, CellMark::Cross);
    default: return {};
  }
}

QPixmap TrimoutImage(int resource) {
  switch (resource) {
    case kIconResource: return TrimoutIcon();
    case kTrimoutLogoResource: return Logo(TrimoutIcon(), kTrimoutSubtitle);
    default: return {};
  }
}

QString SuiteImageName(int resource) {
  const auto logo = [](const char* subtitle) { return QStringLiteral("%1 %2").arg(kLogoTitle, subtitle); };
  switch (resource) {
    case kIconResource: return QApplication::applicationName();
    case kLogoResource: return logo(kTriminSubtitle);
    case kTrimoutLogoResource: return logo(kTrimoutSubtitle);
    // A cell reads as the point's status does on the wizard's page.
    case IDB_CELL_NOT_RUN: return QStringLiteral("NOT RUN");
    case IDB_CELL_PASSED: return QStringLiteral("PASSED");
    case IDB_CELL_FAILED: return QStringLiteral("FAILED");
    case IDB_CELL_CUR_NOT_RUN: return QStringLiteral("NOT RUN, on screen");
    case IDB_CELL_CUR_PASSED: return QStringLiteral("PASSED, on screen");
    case IDB_CELL_CUR_FAILED: return QStringLiteral("FAILED, on screen");
    default: return {};
  }
}

}  // namespace kelm
