// Writing the support file (IoData/SupportFile.h) as a zip archive, through
// libzip. Built where libzip is: the Linux builds (the Windows builds carry
// no zip library and leave the support file out).
#pragma once

#include "KuvPlus/IoData/SupportFile.h"

#include <string>
#include <vector>

namespace kuv {

// Writes `parts` as a zip archive (deflated, one entry per part, named as
// the part) to a temporary file beside `path` and renames it over `path`
// only when the archive is whole: a failure leaves an existing file as it
// was and nothing else behind. Returns why it failed, with the path; empty
// on success.
std::string WriteSupportZip(const std::string& path, const std::vector<TSupportPart>& parts);

}  // namespace kuv
