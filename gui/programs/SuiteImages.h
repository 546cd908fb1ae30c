#pragma once
// The suite's pictures, drawn in code: the program icon, the logo of the
// wizard dialogs and the cells of Trimin's results grid. Looked up by the resource numbers the templates use.

#include <QPixmap>

namespace kelm {

inline constexpr int kIconResource = 128;
inline constexpr int kLogoResource = 129;

// A null pixmap for a number the suite has no picture for.
QPixmap SuiteImage(int resource);

}  // namespace kelm
