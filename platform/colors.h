// Resolution of window-system colours to plain RGB.
#ifndef PLATFORM_COLORS_H
#define PLATFORM_COLORS_H

#include <cstdint>

namespace platform {

// A colour with the top byte 0xFF names a system colour by its index in the
// low byte; it resolves to the value of the classic desktop scheme. Any other
// colour is returned as 0x00BBGGRR.
uint32_t ResolveColor(uint32_t color);

}   // namespace platform

#endif
