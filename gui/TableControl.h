#pragma once
// The widget behind a Table control: a read-only grid whose first text line
// gives the column headings and every further line a row, cells split by
// tabs. Each cell sits in its heading's column, whatever its width, and the
// columns are as wide as their widest cell or heading.

#include <QString>
#include <QTableWidget>

namespace kelm {

class TableControl : public QTableWidget {
  Q_OBJECT
 public:
  explicit TableControl(QWidget* parent);

  // The whole table as text; the last row is scrolled into view.
  void SetTableText(const QString& text);
  QString TableText() const { return text_; }

 private:
  QString text_;
};

}  // namespace kelm
