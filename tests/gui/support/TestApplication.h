// The application object of the window tests, made once per test program
// (offscreen, as the suite's environment says).
#pragma once

namespace kuv::test {

void EnsureApplication();

}  // namespace kuv::test
