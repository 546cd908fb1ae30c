#pragma once
// Message numbers, command ids and box answers shared by both wizards, the
// board menu and every toolkit. The values are those of the original window
// system so that posted messages and command ids keep their meaning.

#include <cstdint>

namespace kelm {

inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_WORKER_ENDED = WM_USER + 1;
inline constexpr unsigned WM_WORKER_UPDATE = WM_USER + 2;
inline constexpr unsigned WM_BRD_CHANGED = WM_USER + 100;

// Dialog results and message-box answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// System command of the "About" item appended to the system menu.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Scroll and slider notification codes.
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;
// The same codes as a vertical scroll bar names them: up is towards the
// minimum, the top of the bar.
inline constexpr int SB_LINEUP = SB_LINELEFT;
inline constexpr int SB_LINEDOWN = SB_LINERIGHT;
inline constexpr int SB_PAGEUP = SB_PAGELEFT;
inline constexpr int SB_PAGEDOWN = SB_PAGERIGHT;
inline constexpr int SB_TOP = SB_LEFT;
inline constexpr int SB_BOTTOM = SB_RIGHT;

// Colours are 0x00BBGGRR.
using Colour = std::uint32_t;
constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr Colour kBlack = Rgb(0, 0, 0);
inline constexpr Colour kDarkRed = Rgb(150, 0, 0);
inline constexpr Colour kGreen = Rgb(0, 150, 0);
inline constexpr Colour kRed = Rgb(200, 0, 0);

}  // namespace kelm
