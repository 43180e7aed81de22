// Item codes for tests by the names the data module's catalogue gives the
// items ("AlarmCycles"), never by numbers written again. Header only, for the
// tests and benchmarks that link the data module.
#pragma once

#include "KuvPlus/IoData/ItemCatalog.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kuv::test {

// The data code of the item named `name`; throws std::out_of_range when the
// catalogue has no such item.
inline uint8_t ItemCode(std::string_view name) {
    for (const TItemSpec& spec : ItemCatalog())
        if (spec.Name == name) return spec.Code;
    throw std::out_of_range("no item named " + std::string(name));
}

}  // namespace kuv::test
