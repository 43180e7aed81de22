// kuv-tool: the installer's command line for scripted workshop jobs.
#include "Command.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace kuv::tool {

namespace {
struct Entry {
    std::string usage;
    CommandFn run;
};
std::map<std::string, Entry>& Registry() {
    static std::map<std::string, Entry> registry;
    return registry;
}
}  // namespace

TCommandRegistration::TCommandRegistration(std::string name, std::string usage, CommandFn run) {
    Registry()[std::move(name)] = {std::move(usage), std::move(run)};
}

int PortIndexOf(const std::string& name) {
    if (name.size() < 4 || name.size() > 6) return -1;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return -1;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 256 ? n - 1 : -1;
}

std::string OptionValue(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

std::vector<std::string> Positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& optionsWithValue) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        bool takesValue = false;
        for (const auto& o : optionsWithValue) takesValue |= args[i] == o;
        if (takesValue) {
            ++i;
            continue;
        }
        if (args[i].rfind("--", 0) == 0) continue;
        out.push_back(args[i]);
    }
    return out;
}

}  // namespace kuv::tool

int main(int argc, char** argv) {
    using namespace kuv::tool;
    const std::string name = argc > 1 ? argv[1] : "";
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "usage: kuv-tool <command> ...\n");
        for (const auto& [cmd, entry] : Registry()) std::fprintf(stderr, "  kuv-tool %s\n", entry.usage.c_str());
        return 2;
    }
    return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
