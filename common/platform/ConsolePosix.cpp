#include "common/platform/Console.h"

#include <unistd.h>

namespace kuv::platform {

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace kuv::platform
