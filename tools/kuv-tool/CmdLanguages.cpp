// kuv-tool languages: writes "Languages.dll" from plain UTF-8 table sources
// and prints one table of an existing library.
//
//   kuv-tool languages build OUT.dll TABLE0.ini [TABLE1.ini ...]
//   kuv-tool languages dump FILE.dll INDEX
//
// (or with the files named: build --out OUT.dll TABLE0.ini ..., dump --file
// FILE.dll INDEX).
#include "tools/kuv-tool/Command.h"

#include "KuvPlus/files/LanguageTable.h"
#include "common/FileUtil.h"

#include <cstdio>
#include <memory>
#include <random>

namespace kuv::tool {

namespace {

int Build(const std::string& out, const std::vector<std::string>& sources) {
    std::vector<std::string> tables;
    for (const std::string& source : sources) {
        std::string text;
        if (!ReadWholeFile(source, text)) {
            std::fprintf(stderr, "languages build: cannot read %s\n", source.c_str());
            return 1;
        }
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        if (!IsValidUtf8(text) || text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "languages build: %s is not UTF-8 text\n", source.c_str());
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
    if (!WriteWholeFileAtomic(out, library)) {
        std::fprintf(stderr, "languages build: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int Dump(const std::string& file, int index) {
    std::string text;
    if (!ReadLanguageLibrary(file, index, text)) {
        std::fprintf(stderr, "languages dump: no table %d in %s\n", index, file.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

struct TBuildArgs {
    std::string Out;
    std::vector<std::string> Tables;
};

struct TDumpArgs {
    std::string File;
    int Index = 0;
};

const TCommandRegistration kLanguages("languages", "the language library: build it, print one table",
                                      [](CLI::App& languages) {
    languages.require_subcommand(1);

    auto build = std::make_shared<TBuildArgs>();
    CLI::App& buildCommand = *languages.add_subcommand("build", "write a language library from table sources");
    AddOutOption(buildCommand, build->Out, "language library to write", "OUT")->required();
    buildCommand.add_option("TABLE", build->Tables, "table sources (UTF-8), in table order")
        ->type_name("FILE")
        ->required();
    RunsAs(buildCommand, [build] { return Build(build->Out, build->Tables); });

    auto dump = std::make_shared<TDumpArgs>();
    CLI::App& dumpCommand = *languages.add_subcommand("dump", "print one table of a language library");
    AddFileOption(dumpCommand, dump->File, "language library", "FILE")->required();
    dumpCommand.add_option("INDEX", dump->Index, "table number, 0 for the first")
        ->required()
        ->check(WholeNumber("table number"));
    RunsAs(dumpCommand, [dump] { return Dump(dump->File, dump->Index); });
});

}  // namespace

}  // namespace kuv::tool
