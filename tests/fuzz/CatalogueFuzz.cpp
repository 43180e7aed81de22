// libFuzzer target for the updater's catalogue. Beyond not crashing: every
// line that is taken puts its file inside the program or documents folder
// and stages it inside the staging folder, whatever its path says.
#include "FuzzTarget.h"
#include "KuvUpdate/Engine/Catalogue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kuv::update;

// Nothing is installed: the list compares against no file.
class TNoFiles final : public TFileSystem {
public:
    std::optional<TFileTime> LastWriteTime(const std::string&) override { return std::nullopt; }
    bool SetLastWriteTime(const std::string&, TFileTime) override { return false; }
    std::optional<uint64_t> FileSize(const std::string&) override { return std::nullopt; }
    bool Rename(const std::string&, const std::string&) override { return false; }
    bool CopyFlushed(const std::string&, const std::string&) override { return false; }
    bool WriteFlushed(const std::string&, std::string_view) override { return false; }
    bool CopyPermissions(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string&) override { return false; }
    bool SetHidden(const std::string&) override { return false; }
};

// Strictly below `folder` once "." and ".." are resolved.
bool Below(const std::string& folder, const std::string& path) {
    // Both paths are normalized before comparing, so "/srv/kuv/program/../x" becomes "/srv/kuv/x",
    // its relative form starts with "..", and it counts as outside.
    const fs::path base = fs::path(folder).lexically_normal();
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path relative = normal.lexically_relative(base);
    // An empty relative form (roots that differ) and "." (the folder itself) both give false, so
    // only paths strictly inside the folder pass.
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so FoldersOf runs once for the whole fuzzing run rather than once per input.
    static const TUpdateFolders folders = FoldersOf("/srv/kuv/program", "/home/user/Documents/KUV-Plus");
    TNoFiles files;
    TUpdateList list;
    // Lines that fail to parse or cannot be placed are skipped; only placed lines face the checks
    // below.
    for (const std::string& line : CatalogueLines(std::string_view(reinterpret_cast<const char*>(data), size))) {
        const auto parsed = ParseCatalogueLine(line);
        if (!parsed) continue;
        const auto place = PlaceEntry(parsed->path, folders);
        if (!place) continue;
        const bool inProgram = Below(folders.program, place->destination);
        const bool inDocuments = Below(folders.documents, place->destination);
        // The destination must lie under at least one of the two folders; __builtin_trap makes
        // libFuzzer report the input.
        if (!inProgram && !inDocuments) __builtin_trap();
        // Both the staged file and the unpacked file must lie under the staging folder.
        if (!Below(folders.staging, place->stagedFile) || !Below(folders.staging, place->unpackedFile))
            __builtin_trap();
        TUpdateEntry entry;
        entry.serverPath = parsed->path;
        entry.size = parsed->size;
        entry.place = *place;
        list.Add(entry, files);
    }
    // The sum runs over what the list holds after every Add, not over the lines given to it, so
    // TotalBytes is checked against the list's own entries.
    uint64_t total = 0;
    for (const TUpdateEntry& e : list.Entries()) total += e.size;
    if (total != list.TotalBytes()) __builtin_trap();
    return 0;
}
