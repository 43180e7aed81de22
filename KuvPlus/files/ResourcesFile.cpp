#include "files/ResourcesFile.h"

#include "common/FileUtil.h"
#include "files/CipherContainer.h"

#include <fstream>
#include <limits>
#include <stdexcept>

namespace kuv {

namespace {

constexpr uint64_t kOffsetBytes = 4;
constexpr uint64_t kOutlineHeadBytes = 8;  // O[0] and O[1]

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
    in.clear();
    in.seekg(std::streamoff(offset), std::ios::beg);
    bytes.resize(size_t(length));
    if (length > 0 && !in.read(bytes.data(), std::streamsize(length))) {
        bytes.clear();
        return false;
    }
    return true;
}

std::string ResourceOutlineBytes(TResourceSource& source) {
    uint64_t first = 0, second = 0;
    if (source.Size() < kOutlineHeadBytes || !ReadOffset(source, 0, first) || first < kOffsetBytes ||
        !ReadOffset(source, kOffsetBytes, second))
        return {};
    return ReadRange(source, first, second);
}

std::string ResourceBlockBytes(TResourceSource& source, int64_t block) {
    uint64_t first = 0;
    if (block < 1 || !ReadOffset(source, 0, first) || first < kOffsetBytes) return {};
    const uint64_t k = uint64_t(block);
    const uint64_t count = (first - kOffsetBytes) / kOffsetBytes;
    if (k + 1 > count || source.Size() < kOffsetBytes * k + kOutlineHeadBytes) return {};
    uint64_t start = 0, end = 0;
    if (!ReadOffset(source, kOffsetBytes * k, start) || !ReadOffset(source, kOffsetBytes * (k + 1), end)) return {};
    return ReadRange(source, start, end);
}

std::string ResourceText(TResourceSource& source, int64_t block) {
    const std::string bytes = ResourceBlockBytes(source, block);
    return bytes.empty() ? std::string() : ContainerToText(bytes);
}

bool ReadResourceOutline(const std::string& path, std::string& cp1252Outline) {
    cp1252Outline.clear();
    TFileResourceSource source(path);
    if (!source.Open()) return false;
    cp1252Outline = ResourceOutlineBytes(source);
    return true;
}

std::string ReadResourceText(const std::string& path, int64_t block) {
    TFileResourceSource source(path);
    return source.Open() ? ResourceText(source, block) : std::string();
}

std::string BuildResourcesFile(std::string_view cp1252Outline, const std::vector<std::string>& containers) {
    const size_t blocks = containers.size() + 1;
    uint64_t total = kOffsetBytes * (blocks + 1) + cp1252Outline.size();
    for (const std::string& c : containers) total += c.size();
    if (total > std::numeric_limits<uint32_t>::max() || total > std::string().max_size())
        throw std::length_error("vehicle library beyond 4 GiB");

    std::string file(size_t(kOffsetBytes) * (blocks + 1), '\0');
    file.reserve(size_t(total));
    PutU32(file, 0, file.size());
    file += cp1252Outline;
    PutU32(file, kOffsetBytes, file.size());
    for (size_t k = 0; k < containers.size(); ++k) {
        file += containers[k];
        PutU32(file, size_t(kOffsetBytes) * (k + 2), file.size());
    }
    return file;
}

}  // namespace kuv
