// A data module's surroundings for tests: a program folder holding a plain
// (empty) language file, and a documents folder, both temporary.
#pragma once

#include "KuvPlus/IoData/StreamDati.h"
#include "TempDir.h"

namespace kuv::test {

// Writes an empty "Languages.ini" into `program` (so start-up shows no box)
// and points the data module at both folders.
TStreamDatiSetup TestSetup(const TTempDir& program, const TTempDir& documents);

}  // namespace kuv::test
