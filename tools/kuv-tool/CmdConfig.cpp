// kuv-tool config: custom configuration files ("*.c40") to text and back.
//
//   kuv-tool config decode FILE.c40            prints the configuration text
//   kuv-tool config encode TEXT.ini FILE.c40   writes TEXT.ini as a container
//
// (or with the files named: decode --file FILE.c40, encode --file TEXT.ini
// --out FILE.c40).
//
// decode refuses a file whose text holds no configuration (ConfigCheck.h),
// as write, history restore and diff do. Texts are UTF-8 on both sides; the
// file holds them in the single-byte code page, so characters it lacks
// become "?".
#include "tools/kuv-tool/Command.h"

#include "KuvPlus/IoData/ConfigCheck.h"
#include "KuvPlus/files/CipherContainer.h"
#include "common/FileUtil.h"

#include <cstdio>
#include <memory>

namespace kuv::tool {

namespace {

int Decode(const std::string& file) {
    const std::string text = LoadCipherFile(file);
    const std::string refusal =
        text.empty() ? "does not open as a custom configuration file" : ConfigurationRefusal(text);
    if (!refusal.empty()) {
        std::fprintf(stderr, "config decode: %s %s\n", file.c_str(), refusal.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Encode(const std::string& textFile, const std::string& file) {
    std::string text;
    if (!ReadWholeFile(textFile, text)) {
        std::fprintf(stderr, "config encode: cannot read %s\n", textFile.c_str());
        return 1;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!SaveCipherFile(text, file)) {
        std::fprintf(stderr,
                     "config encode: cannot write %s (a text too short or without repetition does not pack)\n",
                     file.c_str());
        return 1;
    }
    return 0;
}

const TCommandRegistration kConfig("config", "custom configuration files to text and back", [](CLI::App& config) {
    config.require_subcommand(1);

    auto file = std::make_shared<std::string>();
    CLI::App& decode = *config.add_subcommand("decode", "print the configuration text of a custom configuration file");
    AddFileOption(decode, *file, "custom configuration file (*.c40)", "FILE")->required();
    RunsAs(decode, [file] { return Decode(*file); });

    auto text = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    CLI::App& encode = *config.add_subcommand("encode", "write a configuration text as a custom configuration file");
    AddFileOption(encode, *text, "configuration text (UTF-8)", "TEXT")->required();
    AddOutOption(encode, *out, "custom configuration file to write (*.c40)", "FILE")->required();
    RunsAs(encode, [text, out] { return Encode(*text, *out); });
});

}  // namespace

}  // namespace kuv::tool
