// The application object of the window tests, made once per test program
// (offscreen, as the suite's environment says).
#pragma once

namespace kuv::test {

void EnsureApplication();
// The same on an offscreen screen of `width` x `height` pixels, for the
// programs that check a window's size and look on a screen of that size
// (the platform's own offscreen screen is 800 x 800). Only the first call of
// a program decides the screen.
void EnsureApplicationOnScreen(int width, int height);

}  // namespace kuv::test
