#include "KuvUpdate/Engine/UpdateStrings.h"

#include <cstdlib>
#include <string_view>

namespace kuv::update {

namespace {

// Language codes of the locale name ("it_IT.UTF-8") in Windows' numbering of
// primary languages; those the string table has, and a few more.
constexpr struct {
    std::string_view code;
    int id;
} kLanguages[] = {{"de", 0x07}, {"en", 0x09}, {"es", 0x0A}, {"fr", 0x0C}, {"it", 0x10},
                  {"ja", 0x11}, {"nl", 0x13}, {"pt", 0x16}};

}  // namespace

int UserPrimaryLanguage() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return 0;
    std::string_view name(locale);
    name = name.substr(0, name.find_first_of("_.@"));
    for (const auto& language : kLanguages)
        if (language.code == name) return language.id;
    return 0;
}

}  // namespace kuv::update
