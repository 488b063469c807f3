// What the views ask of the desktop: border, edge and scroll-bar sizes, the
// screen's colour depth and whether the session is remote. The answers are
// those of a classic desktop at 96 dots per inch, fixed so that layout is
// the same on every machine.
#ifndef PLATFORM_SYSTEM_METRICS_H
#define PLATFORM_SYSTEM_METRICS_H

namespace platform {

enum TSystemMetric : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CYVSCROLL = 20,
  SM_CXHSCROLL = 21,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_REMOTESESSION = 0x1000,
};

// The metric's value; 0 for a metric this desktop does not know.
int GetSystemMetrics(int metric);

// Bits per pixel of the screen.
int ScreenBitsPerPixel();

// Whether the program runs over a remote desktop connection.
bool IsRemoteSession();

// Whether visual themes draw the window frames; the classic desktop has none.
bool ThemesEnabled();

}   // namespace platform

#endif
