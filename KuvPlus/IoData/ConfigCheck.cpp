/*
 * Refuses a text before any of it is used when it is empty, holds a NUL byte, or has no [Default]
 * key for any row of any item a configuration can carry. The first such key found accepts the
 * text.
 */
#include "KuvPlus/IoData/ConfigCheck.h"

#include "KuvPlus/IoData/ItemCatalog.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "common/IniText.h"

namespace kuv {

std::string ConfigurationRefusal(std::string_view text) {
    if (text.empty()) return "holds no text";
    if (text.find('\0') != std::string_view::npos) return "is a binary file, not a configuration text";
    const TIniText ini(text);
    for (const TItemSpec& spec : ItemCatalog()) {
        if (spec.FromUnitOnly()) continue;
        for (int row = 0; row < spec.Rows; ++row) {
            if (ini.ValueExists("Default", ItemKey(spec.Code, row))) return {};
        }
    }
    return "holds no configuration (no entry PARxxRyy of section [Default])";
}

}  // namespace kuv
