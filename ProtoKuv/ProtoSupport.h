// The library's support entry (the optional third export): the version of
// the library, the protocol trace and the port list of a protocol object.
#pragma once

#include "common/ProtoKuvIntf.h"

namespace kuv::proto {

// The entry as the export hands it out; the same table for every object.
const TProtoSupport& ProtoSupportTable();

}  // namespace kuv::proto
