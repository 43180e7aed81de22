/*
 * Reads and writes the vehicle library: a table of 32-bit little-endian offsets, an outline block,
 * then the configuration containers. The readers work through a TResourceSource, so the same range
 * checks serve both a file read piece by piece and bytes held in memory. Each offset is
 * bounds-checked before it is read, and a range is read only when both of its ends lie inside the
 * source. BuildResourcesFile lays out the table, the outline and the containers.
 * BuildResourcesFromSource feeds it by turning a UTF-8 outline and its text files into
 * Windows-1252 lines and packed containers.
 */
#include "KuvPlus/files/ResourcesFile.h"

#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/LanguageTable.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"
#include "common/IniText.h"
#include "common/Text.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

namespace kuv {

namespace {

constexpr uint64_t kOffsetBytes = 4;
constexpr uint64_t kOutlineHeadBytes = 8;  // O[0] and O[1]

// Reads the little-endian uint32 at `at`, or gives false when its four bytes do not all lie inside
// the source; checking first keeps the precondition that Read expects.
bool ReadOffset(TResourceSource& source, uint64_t at, uint64_t& value) {
    std::string b;
    if (at + kOffsetBytes > source.Size() || !source.Read(at, kOffsetBytes, b)) return false;
    value = uint64_t(uint8_t(b[0])) | uint64_t(uint8_t(b[1])) << 8 | uint64_t(uint8_t(b[2])) << 16 |
            uint64_t(uint8_t(b[3])) << 24;
    return true;
}

// The bytes from `start` to `end`; empty when the range is empty or does
// not lie inside the file.
std::string ReadRange(TResourceSource& source, uint64_t start, uint64_t end) {
    std::string bytes;
    if (end <= start || end > source.Size() || !source.Read(start, end - start, bytes)) return {};
    return bytes;
}

void PutU32(std::string& d, size_t at, uint64_t v) {
    for (size_t k = 0; k < kOffsetBytes; ++k) d[at + k] = char(uint8_t(v >> (8 * k)));
}

}  // namespace

bool TMemoryResourceSource::Read(uint64_t offset, uint64_t length, std::string& bytes) {
    // Comparing length with size minus offset, rather than adding offset and length, cannot wrap
    // for any 64-bit inputs.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    bytes.assign(bytes_.substr(size_t(offset), size_t(length)));
    return true;
}

struct TFileResourceSource::TStream {
    std::ifstream in;
};

TFileResourceSource::TFileResourceSource(const std::string& path) : stream_(std::make_unique<TStream>()) {
    std::ifstream& in = stream_->in;
    in.open(PathFromUtf8(path), std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1; closing the stream makes Open() false, and size_ stays 0, so every
    // later Read is refused.
    if (size < 0) {
        in.close();
        return;
    }
    size_ = uint64_t(size);
}

TFileResourceSource::~TFileResourceSource() = default;

bool TFileResourceSource::Open() const { return stream_->in.is_open(); }

bool TFileResourceSource::Read(uint64_t offset, uint64_t length, std::string& bytes) {
    std::ifstream& in = stream_->in;
    if (!in.is_open() || offset > size_ || length > size_ - offset) return false;
    // A block larger than a string can hold (possible in a 32-bit build) is not read.
    if (length > bytes.max_size() || length > uint64_t(std::numeric_limits<std::streamsize>::max())) return false;
    // clear() drops any eof or fail state left by an earlier read, which would otherwise make this
    // seek and read fail.
    in.clear();
    in.seekg(std::streamoff(offset), std::ios::beg);
    bytes.resize(size_t(length));
    // A zero length gives an empty string without touching the stream; a short read empties
    // `bytes`, so no partial block reaches the caller.
    if (length > 0 && !in.read(bytes.data(), std::streamsize(length))) {
        bytes.clear();
        return false;
    }
    return true;
}

std::string ResourceOutlineBytes(TResourceSource& source) {
    uint64_t first = 0, second = 0;
    // Example: O[0] = 12 and O[1] = 40 give the 28 outline bytes from offset 12.
    if (source.Size() < kOutlineHeadBytes || !ReadOffset(source, 0, first) || first < kOffsetBytes ||
        !ReadOffset(source, kOffsetBytes, second))
        return {};
    return ReadRange(source, first, second);
}

std::string ResourceBlockBytes(TResourceSource& source, int64_t block) {
    uint64_t first = 0;
    if (block < 1 || !ReadOffset(source, 0, first) || first < kOffsetBytes) return {};
    const uint64_t k = uint64_t(block);
    // Example: O[0] = 16 gives count 3, so the table is O[0]..O[3] and blocks 1 and 2 are
    // accepted, with block 1 spanning O[1]..O[2]. The size check below requires the file to hold
    // O[k+1] at offset 4k+4.
    const uint64_t count = (first - kOffsetBytes) / kOffsetBytes;
    if (k + 1 > count || source.Size() < kOffsetBytes * k + kOutlineHeadBytes) return {};
    uint64_t start = 0, end = 0;
    if (!ReadOffset(source, kOffsetBytes * k, start) || !ReadOffset(source, kOffsetBytes * (k + 1), end)) return {};
    return ReadRange(source, start, end);
}

std::string ResourceText(TResourceSource& source, int64_t block) {
    const std::string bytes = ResourceBlockBytes(source, block);
    // An empty block comes back empty without being passed to ContainerToText.
    return bytes.empty() ? std::string() : ContainerToText(bytes);
}

bool ReadResourceOutline(const std::string& path, std::string& cp1252Outline) {
    cp1252Outline.clear();
    TFileResourceSource source(path);
    if (!source.Open()) return false;
    cp1252Outline = ResourceOutlineBytes(source);
    // An opened file gives true even when no outline was found.
    return true;
}

std::string ReadResourceText(const std::string& path, int64_t block) {
    TFileResourceSource source(path);
    return source.Open() ? ResourceText(source, block) : std::string();
}

std::string BuildResourcesFile(std::string_view cp1252Outline, const std::vector<std::string>& containers) {
    const size_t blocks = containers.size() + 1;
    // The total includes the table of blocks + 1 offsets; since every offset written is at most
    // the total, this one check covers all of them.
    uint64_t total = kOffsetBytes * (blocks + 1) + cp1252Outline.size();
    for (const std::string& c : containers) total += c.size();
    if (total > std::numeric_limits<uint32_t>::max() || total > std::string().max_size())
        throw std::length_error("vehicle library beyond 4 GiB");

    std::string file(size_t(kOffsetBytes) * (blocks + 1), '\0');
    file.reserve(size_t(total));
    // Each end offset is written after its block is appended, so O[k+2] ends container k and
    // starts the next. Example: a 20-byte outline and containers of 30 and 50 bytes give O = 16,
    // 36, 66, 116.
    PutU32(file, 0, file.size());
    file += cp1252Outline;
    PutU32(file, kOffsetBytes, file.size());
    for (size_t k = 0; k < containers.size(); ++k) {
        file += containers[k];
        PutU32(file, size_t(kOffsetBytes) * (k + 2), file.size());
    }
    return file;
}

namespace {

constexpr const char* kUtf8Mark = "\xEF\xBB\xBF";

// "LIBRARY.txt:12: " for messages about one line of the outline source.
std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// True only when converting to Windows-1252 and back returns exactly the same text.
bool FitsCodePage(std::string_view utf8) { return Cp1252ToUtf8(Utf8ToCp1252(utf8)) == utf8; }

// A UTF-8 text file without its byte-order mark; false with the reason in
// `error` when it is missing or not UTF-8.
bool ReadUtf8File(const std::string& path, std::string& text, std::string& error, const std::string& where = {}) {
    if (!ReadWholeFile(path, text)) {
        error = where + "cannot read " + path;
        return false;
    }
    // Only a mark at the very start is dropped, and this happens before the UTF-8 check.
    if (text.rfind(kUtf8Mark, 0) == 0) text.erase(0, 3);
    if (!IsValidUtf8(text)) {
        error = where + path + " is not UTF-8 text";
        return false;
    }
    return true;
}

}  // namespace

bool BuildResourcesFromSource(const std::string& source, std::string& library, std::string& error) {
    std::string outline;
    if (!ReadUtf8File(source, outline, error)) return false;
    // Blank lines at the end of the source (an editor's habit) are no
    // nodes: the outline ends with the line end of its last line that holds
    // something.
    const size_t last = outline.find_last_not_of(" \t\r\n");
    // Example: "A\r\nB\r\n\r\n  " is cut to "A\r\nB\r\n". A source holding only blanks becomes
    // empty, and so fails below with no node.
    if (last == std::string::npos) outline.clear();
    else if (const size_t end = outline.find_first_of("\r\n", last); end != std::string::npos)
        outline.erase(end + (outline.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    std::vector<TOutlineNode> nodes;
    int errorLine = 0;
    if (!ParseOutline(outline, nodes, errorLine)) {
        error = Where(source, errorLine) + "the line is more than one level below the one before";
        return false;
    }
    if (nodes.empty()) {
        error = source + " holds no node";
        return false;
    }

    // Text file names are resolved against the folder of the outline source, not the working
    // directory.
    const std::filesystem::path folder = PathFromUtf8(source).parent_path();
    std::map<std::string, int> blockOfText;
    std::vector<std::string> containers;
    std::string written;
    for (const TOutlineNode& node : nodes) {
        const std::string where = Where(source, node.LineNumber);
        const TNodeLine line = SplitNodeLine(node.Line);
        std::string text = std::string(size_t(node.Depth), '\t') + line.Name;
        if (!line.Folder) {
            // Block 0 in the written line means the node carries no configuration text.
            int block = 0;
            const std::string file(TrimView(line.Rest));
            if (!file.empty()) {
                const std::string path = PathToUtf8(folder / PathFromUtf8(file));
                std::string configuration;
                if (!ReadUtf8File(path, configuration, error, where)) return false;
                if (TrimView(configuration).empty()) {  // blanks only: valid UTF-8 either way
                    error = where + path + " is empty";
                    return false;
                }
                // Identical texts share one block. The map is keyed by the whole text, and a new
                // block is numbered containers.size() + 1 because block 0 is the outline. A text
                // is packed only the first time it appears; for example, texts X, Y, X give blocks
                // 1, 2, 1.
                const auto [at, isNew] = blockOfText.emplace(configuration, int(containers.size()) + 1);
                if (isNew) {
                    std::string container;
                    if (!TextToContainer(configuration, container)) {
                        error = where + path + " does not pack (too short or without repetition)";
                        return false;
                    }
                    containers.push_back(std::move(container));
                }
                block = at->second;
            }
            text += "," + line.Unused + "," + line.Code + "," + std::to_string(block);
        }
        // The check runs per line so the error can name its source line; the joined outline then
        // converts without loss.
        if (!FitsCodePage(text)) {
            error = where + "the line has characters that Windows-1252 lacks";
            return false;
        }
        written += text + "\r\n";
    }
    try {
        // The length_error from BuildResourcesFile becomes an ordinary false with a message in
        // `error`.
        library = BuildResourcesFile(Utf8ToCp1252(written), containers);
    } catch (const std::length_error&) {
        error = "the library would exceed 4 GiB";
        return false;
    }
    return true;
}

}  // namespace kuv
