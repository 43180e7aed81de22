/*
 * Switches the C runtime's standard output and standard error to binary mode.
 */
#include "common/platform/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace kuv::platform {

void UseBinaryStandardStreams() {
    // Buffered text is flushed first, so text written before the switch is still translated under
    // the old mode.
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace kuv::platform
