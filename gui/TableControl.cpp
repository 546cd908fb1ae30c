#include "gui/TableControl.h"

#include <QHeaderView>
#include <algorithm>

#include "common/toolkit/ControlModel.h"

namespace kelm {

TableControl::TableControl(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  verticalHeader()->hide();
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
}

void TableControl::SetTableText(const QString& text) {
  text_ = text;
  const auto rows = TableCells(text.toStdString());
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  clear();
  setColumnCount(static_cast<int>(columns));
  setRowCount(rows.empty() ? 0 : static_cast<int>(rows.size()) - 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(rows[r][c]));
      if (r == 0)
        setHorizontalHeaderItem(static_cast<int>(c), item);
      else
        setItem(static_cast<int>(r) - 1, static_cast<int>(c), item);
    }
  }
  // Columns as wide as their widest heading or cell, rows as high as the
  // font needs, so that a check's points fit its window.
  resizeColumnsToContents();
  resizeRowsToContents();
  if (rowCount() > 0) scrollToBottom();
}

}  // namespace kelm
