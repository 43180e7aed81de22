/*
 * Prints the collected port reasons to standard error when any exist.
 */
#include "tools/kuv-tool/PortErrors.h"

#include <cstdio>

namespace kuv::tool {

void TPortErrors::Print() const {
    if (!reasons_.Empty()) std::fprintf(stderr, "%s\n", reasons_.Text().c_str());
}

}  // namespace kuv::tool
