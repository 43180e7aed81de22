// libFuzzer target for the INI text reader. Beyond not crashing, reading
// back what was written must give the same text again.
#include "FuzzTarget.h"
#include "common/IniText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kuv::TIniText ini(text);
    const std::string written = ini.ToText();
    for (const auto& section : ini.SectionNames())
        for (const auto& key : ini.KeyNames(section)) {
            (void)ini.ReadString(section, key);
            (void)ini.ReadInteger(section, key, -1);
        }
    if (kuv::TIniText(written).ToText() != written) __builtin_trap();
    return 0;
}
