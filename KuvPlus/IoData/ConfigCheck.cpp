#include "IoData/ConfigCheck.h"

#include "IoData/ItemCatalog.h"
#include "common/IniText.h"

#include <cstdio>

namespace kuv {

std::string ConfigurationRefusal(std::string_view text) {
    if (text.empty()) return "holds no text";
    if (text.find('\0') != std::string_view::npos) return "is a binary file, not a configuration text";
    const TIniText ini(text);
    for (const TItemSpec& spec : ItemCatalog()) {
        if (spec.FromUnitOnly()) continue;
        for (int row = 0; row < spec.Rows; ++row) {
            char key[16];
            std::snprintf(key, sizeof key, "PAR%02XR%02X", unsigned(spec.Code), unsigned(row));
            if (ini.ValueExists("Default", key)) return {};
        }
    }
    return "holds no configuration (no entry PARxxRyy of section [Default])";
}

}  // namespace kuv
