// Shared fixtures of the view tests: the application object (the window
// system runs offscreen) and a form to put views in.
#ifndef VIEW_SUPPORT_H
#define VIEW_SUPPORT_H

#include <memory>

#include "application.h"
#include "controls.h"

// The process's application object, created on first use.
platform::Application& TestApplication();

// Lets the window system deliver what is queued (paints, resizes, timers).
void ProcessEvents(int milliseconds = 0);

// A shown form of the given client size.
std::unique_ptr<platform::Form> ShownForm(int width, int height);

#endif
