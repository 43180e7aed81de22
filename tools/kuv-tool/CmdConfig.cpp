// kuv-tool config: custom configuration files ("*.c40") to text and back.
//
//   kuv-tool config decode FILE.c40            prints the configuration text
//   kuv-tool config encode TEXT.ini FILE.c40   writes TEXT.ini as a container
//
// Texts are UTF-8 on both sides; the file holds them in the single-byte code
// page, so characters it lacks become "?".
#include "Command.h"

#include "common/FileUtil.h"
#include "files/CipherContainer.h"

#include <cstdio>

namespace kuv::tool {

namespace {

int Decode(const std::string& file) {
    const std::string text = LoadCipherFile(file);
    if (text.empty()) {
        std::fprintf(stderr, "config decode: %s gives no configuration text\n", file.c_str());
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

int Run(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "decode") return Decode(args[1]);
    if (args.size() == 3 && args[0] == "encode") return Encode(args[1], args[2]);
    std::fprintf(stderr, "usage: kuv-tool config decode FILE.c40\n       kuv-tool config encode TEXT.ini FILE.c40\n");
    return 2;
}

const TCommandRegistration kConfig("config", "config decode FILE.c40 | config encode TEXT.ini FILE.c40", Run);

}  // namespace

}  // namespace kuv::tool
