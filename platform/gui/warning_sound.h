// The system's warning sound, played when a key finds nothing to do.
#ifndef PLATFORM_GUI_WARNING_SOUND_H
#define PLATFORM_GUI_WARNING_SOUND_H

#include <functional>

namespace platform {

void PlayWarningSound();

// Replaces the sound (tests count it); empty restores the system's.
void SetWarningSoundHandler(std::function<void()> handler);

}   // namespace platform

#endif
