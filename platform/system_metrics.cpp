// The classic desktop's metrics at 96 dots per inch.
#include "system_metrics.h"

namespace platform {

int GetSystemMetrics(int metric) {
  switch (metric) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    // Routed through IsRemoteSession so that this metric and that function agree.
    case SM_REMOTESESSION: return IsRemoteSession() ? 1 : 0;
    // Any value outside the enum answers 0.
    default: return 0;
  }
}

int ScreenBitsPerPixel() { return 24; }

bool IsRemoteSession() { return false; }

bool ThemesEnabled() { return false; }

}   // namespace platform
