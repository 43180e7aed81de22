// libFuzzer target for the language files: the first input byte picks the
// table index, the rest is a "Languages.dll" as ReadLanguageLibrary sees it,
// and also a "Languages.ini". Beyond not crashing, whatever is read must be
// valid UTF-8 and no longer than the file allows.
#include "FuzzTarget.h"
#include "KuvPlus/files/LanguageTable.h"
#include "common/IniText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int index = int(data[0] % 8) - 1;  // -1 .. 6
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string text;
    if (kuv::LanguageLibraryText(file, index, text)) {
        // Each UTF-16 unit gives at most three bytes of UTF-8.
        if (!kuv::IsValidUtf8(text) || text.size() > 3 * (file.size() / 4) + 3) __builtin_trap();
        (void)kuv::TIniText(text).ReadString("MainStrings", "ButtonExit", "Uscita");
    } else if (!text.empty()) {
        __builtin_trap();
    }

    const std::string ini = kuv::LanguageIniText(file);
    if (!kuv::IsValidUtf8(ini)) __builtin_trap();
    return 0;
}
