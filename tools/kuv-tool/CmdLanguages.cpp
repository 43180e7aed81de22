// kuv-tool languages: writes "Languages.dll" from plain UTF-8 table sources
// and prints one table of an existing library.
//
//   kuv-tool languages build OUT.dll TABLE0.ini [TABLE1.ini ...]
//   kuv-tool languages dump FILE.dll INDEX
#include "Command.h"

#include "common/FileUtil.h"
#include "files/LanguageTable.h"

#include <charconv>
#include <cstdio>
#include <random>

namespace kuv::tool {

namespace {

int Build(const std::vector<std::string>& words) {
    std::vector<std::string> tables;
    for (size_t i = 2; i < words.size(); ++i) {
        std::string text;
        if (!ReadWholeFile(words[i], text)) {
            std::fprintf(stderr, "languages build: cannot read %s\n", words[i].c_str());
            return 1;
        }
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        if (!IsValidUtf8(text) || text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "languages build: %s is not UTF-8 text\n", words[i].c_str());
            return 1;
        }
        tables.push_back(std::move(text));
    }
    // The free bytes of every block are random, so that no reader can come
    // to rely on them holding anything in particular.
    std::random_device device;
    uint32_t pool = 0;
    int left = 0;
    auto randomByte = [&]() -> uint8_t {
        if (left == 0) pool = device(), left = 4;
        --left;
        const uint8_t b = uint8_t(pool);
        pool >>= 8;
        return b;
    };
    const std::string library = BuildLanguageLibrary(tables, randomByte);
    if (!WriteWholeFileAtomic(words[1], library)) {
        std::fprintf(stderr, "languages build: cannot write %s\n", words[1].c_str());
        return 1;
    }
    return 0;
}

int Dump(const std::vector<std::string>& words) {
    int index = -1;
    const std::string& w = words[2];
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), index);
    if (ec != std::errc() || end != w.data() + w.size() || index < 0) {
        std::fprintf(stderr, "languages dump: bad table index %s\n", w.c_str());
        return 2;
    }
    std::string text;
    if (!ReadLanguageLibrary(words[1], index, text)) {
        std::fprintf(stderr, "languages dump: no table %d in %s\n", index, words[1].c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

const TCommandRegistration kLanguages(
    "languages", "languages build OUT.dll TABLE0.ini [TABLE1.ini ...] | languages dump FILE.dll INDEX",
    [](const std::vector<std::string>& args) {
        const auto words = Positionals(args, {});
        if (words.size() >= 3 && words[0] == "build") return Build(words);
        if (words.size() == 3 && words[0] == "dump") return Dump(words);
        std::fprintf(stderr,
                     "usage: kuv-tool languages build OUT.dll TABLE0.ini [TABLE1.ini ...]\n"
                     "       kuv-tool languages dump FILE.dll INDEX\n");
        return 2;
    });

}  // namespace

}  // namespace kuv::tool
