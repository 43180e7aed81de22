/*
 * Finds the documents folder and the program's own file on POSIX systems. The documents folder
 * comes from the XDG user-dirs file, with "$HOME/Documents" as the fallback. The program file is
 * read from /proc/self/exe.
 */
#include "common/platform/Folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kuv::platform {

namespace {

// XDG_DOCUMENTS_DIR from the user-dirs file, with "$HOME" expanded.
std::optional<std::string> XdgUserDocuments(const std::string& home) {
    // An empty XDG_CONFIG_HOME is treated as unset, giving "<home>/.config/user-dirs.dirs".
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string file = (configHome && *configHome ? std::string(configHome) : home + "/.config") +
                             "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    // The first line that starts with the key decides. A missing or unreadable file yields no
    // lines and gives none.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // A value wrapped in double quotes loses them. For example, with home "/home/u",
        // "\"$HOME/Docs/\"" becomes "/home/u/Docs/" and then "/home/u/Docs".
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A value that is empty or still relative after expansion gives none, and the caller then
        // uses its fallback.
        if (value.empty() || value.front() != '/') return std::nullopt;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
    const char* home = std::getenv("HOME");
    // HOME must be a non-empty absolute path. Trailing slashes are dropped below, except for a
    // lone "/".
    if (!home || !*home || home[0] != '/') return std::nullopt;
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (auto xdg = XdgUserDocuments(h)) return xdg;
    return h + "/Documents";
}

std::string ProgramFile() {
    std::string path(4096, '\0');
    // One byte is held back from the 4096-byte buffer, and the string is then cut to the n bytes
    // that readlink wrote, since readlink adds no terminator.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    path.resize(size_t(n));
    return path;
}

std::string ProgramFolder() {
    const std::string file = ProgramFile();
    if (file.empty()) return "./";
    // The folder keeps its slash, so "/opt/kuv/bin/kuv" gives "/opt/kuv/bin/".
    return file.substr(0, file.rfind('/') + 1);
}

}  // namespace kuv::platform
