// The application object of the tests that put real windows on the screen
// (offscreen unless a display is chosen), shared by every folder's tests.
#ifndef TESTS_PLATFORM_GUI_TEST_APPLICATION_H
#define TESTS_PLATFORM_GUI_TEST_APPLICATION_H

#include <memory>

#include "application.h"
#include "controls.h"

// The process's application object, created on first use and gone before
// the process's exit handlers run (the window system's statics go there).
platform::Application& TestApplication();

// Lets the window system deliver what is queued (paints, resizes, timers),
// for at least the given time.
void ProcessEvents(int milliseconds = 0);

// A shown form of the given client size.
std::unique_ptr<platform::Form> ShownForm(int width, int height);

#endif
