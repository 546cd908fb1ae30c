#pragma once
// The suite's pictures, drawn in code: each program's icon and the logo of
// its wizard dialog, and the cells of Trimin's results grid. Looked up by the
// resource numbers the programs' templates use.

#include <QPixmap>

namespace kelm {

inline constexpr int kIconResource = 128;
inline constexpr int kLogoResource = 129;
inline constexpr int kTrimoutLogoResource = 130;

// Trimin's pictures and Trimout's; a null pixmap for a number the program
// has no picture for.
QPixmap SuiteImage(int resource);
QPixmap TrimoutImage(int resource);
// What a picture of either program shows, in words, for a screen reader:
// the icon is the running program's name; empty for a number unknown.
QString SuiteImageName(int resource);

}  // namespace kelm
