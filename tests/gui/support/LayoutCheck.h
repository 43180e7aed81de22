// What a user sees of a window's layout: every text control inside the
// window, none covering or touching another, each with the room its text
// asks for.
#pragma once

class QWidget;

namespace kuv::test {

// Labels, buttons, check boxes and drop-down lists that `window` shows:
// none lies outside the window, covers or touches another (a list's room
// is its own), and each has the width and height its text needs (a
// wrapped label the height for its width, and no paragraph of several words
// that leaves one word alone on its last line; a list the width of its
// widest item). At least `least` controls are expected.
void ExpectNothingClipped(QWidget* window, unsigned least = 10);

}  // namespace kuv::test
