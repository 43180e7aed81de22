#include "common/platform/Console.h"

namespace kuv::platform {

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

}  // namespace kuv::platform
