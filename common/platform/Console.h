// The standard streams of the command-line programs.
#pragma once

namespace kuv::platform {

// Standard output and standard error pass bytes through unchanged: no
// line-end translation ("\n" to "\r\n" in the Windows C runtime's default
// text mode), so texts a program prints or pipes match the other platform's
// byte for byte. Configuration texts carry their own "\r\n" line ends.
void UseBinaryStandardStreams();

// Whether standard error is a terminal (a console window on Windows), where
// a progress bar may redraw itself in place; not a file, a pipe or a log.
bool StandardErrorIsTerminal();

}  // namespace kuv::platform
