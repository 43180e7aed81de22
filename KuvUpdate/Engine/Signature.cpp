// What both platforms' hashing shares: whole strings and files through
// TSha256.
#include "KuvUpdate/Engine/Signature.h"

#include "common/FileUtil.h"

#include <fstream>
#include <vector>

namespace kuv::update {

std::string Sha256Hex(std::string_view bytes) {
    TSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.HexDigest();
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) return std::nullopt;
    TSha256 sha;
    std::vector<char> buffer(1 << 16);
    // A short last read still reports its bytes through gcount, so the tail is hashed before end
    // of file ends the loop.
    while (file) {
        file.read(buffer.data(), std::streamsize(buffer.size()));
        sha.Update(buffer.data(), size_t(file.gcount()));
    }
    // bad() separates a read error from the normal end of file.
    if (file.bad()) return std::nullopt;
    std::string hex = sha.HexDigest();
    // An empty digest means the hash failed.
    if (hex.empty()) return std::nullopt;
    return hex;
}

}  // namespace kuv::update
