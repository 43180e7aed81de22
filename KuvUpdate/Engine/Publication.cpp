/*
 * Builds and takes apart the signed publication of an update folder. Publish walks the folder,
 * records each other file's date, size and SHA-256, and writes the catalogue, the list of sums and
 * a base64 Ed25519 signature over the exact sums bytes. On the updater's side ParsePublicKeys,
 * SignedByOneOf and ParseSums read those files back, and AcceptedSerial with KeepAcceptedSerial
 * keep the last accepted serial beside the program. The base64 and number helpers serve both
 * sides.
 */
#include "KuvUpdate/Engine/Publication.h"

#include "KuvUpdate/Engine/FileSystem.h"
#include "KuvUpdate/Engine/Signature.h"
#include "common/FileUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kuv::update {

namespace {

// A character's position in this string is its 6-bit value, which DecodeBase64 recovers through
// strchr.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The casts to unsigned char keep isspace defined for bytes above 127; all-blank text comes back
// empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::optional<uint64_t> Decimal(std::string_view text) {
    // At most 19 digits, so the value never overflows uint64_t, whose largest value has 20; empty
    // text, signs and blanks are refused.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

bool IsLowerHex(std::string_view text) {
    // Upper-case hex is refused, so hashes compare as plain strings; empty text passes, so callers
    // check the length.
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string BackslashPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Two-digit day, then month, four-digit year, then hour, minute and second; 32 bytes hold the 19
// characters and the terminator.
std::string CatalogueDateText(TFileTime time) {
    const TLocalDateTime d = FileTimeToLocal(time);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return text;
}

}  // namespace

// Each three bytes become four characters; a tail of 2 bytes gives 3 characters and '=', a tail of
// 1 gives 2 and '==', so the output is 4*ceil(n/3) long.
std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kBase64[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    // Trimming first lets the line end that Publish writes after the signature pass; the rest must
    // be whole four-character groups.
    text = Trimmed(text);
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is taken only in the third or fourth place of the last group; it shifts in six
            // zero bits so the bytes sit where a full group puts them.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                v <<= 6;
                continue;
            }
            // The c test keeps strchr from matching the terminator of kBase64; a real character
            // after a '=' is refused through padding.
            const char* at = c ? std::strchr(kBase64, c) : nullptr;
            if (!at || padding) return std::nullopt;
            v = v << 6 | uint32_t(at - kBase64);
        }
        // A group gives three bytes, one fewer per '=': '==' leaves one byte, '=' two.
        out += char(v >> 16);
        if (padding < 2) out += char(v >> 8 & 255);
        if (padding < 1) out += char(v & 255);
    }
    return out;
}

std::optional<std::vector<std::string>> ParsePublicKeys(std::string_view setting, std::string* why) {
    std::vector<std::string> keys;
    size_t start = 0;
    // Using <= handles the text after the last comma once; empty items are skipped, so an empty or
    // comma-only setting gives an empty list, not none.
    while (start <= setting.size()) {
        size_t comma = setting.find(',', start);
        if (comma == std::string_view::npos) comma = setting.size();
        const std::string_view item = Trimmed(setting.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        const auto key = DecodeBase64(item);
        if (!key || key->size() != kPublicKeyBytes) {
            if (why) *why = "PublicKey " + std::string(item) + " is not a key (base64 of 32 bytes)";
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

std::optional<TSums> ParseSums(std::string_view text, std::string* why) {
    auto refuse = [why](size_t line, const std::string& reason) {
        if (why) *why = "list.sums line " + std::to_string(line) + ": " + reason;
        return std::nullopt;
    };
    TSums sums;
    size_t start = 0, number = 0;
    bool serial = false;
    // Lines split on LF only, so a CR stays in the line and a CRLF serial line fails Decimal; a
    // final LF adds no empty line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // The first line, even an empty one, must be "serial " and a decimal number.
        if (!serial) {
            const auto value = line.substr(0, 7) == "serial " ? Decimal(line.substr(7)) : std::nullopt;
            if (!value) return refuse(number, "no serial");
            sums.serial = *value;
            serial = true;
            continue;
        }
        if (line.empty()) continue;
        // Only the first two blanks split the line, so the path may hold blanks: "h 12 a b.txt"
        // gives path "a b.txt".
        const size_t blank1 = line.find(' ');
        const size_t blank2 = blank1 == std::string_view::npos ? blank1 : line.find(' ', blank1 + 1);
        if (blank2 == std::string_view::npos) return refuse(number, "not hash, size and path");
        const std::string_view hash = line.substr(0, blank1), size = line.substr(blank1 + 1, blank2 - blank1 - 1),
                               path = line.substr(blank2 + 1);
        const auto bytes = Decimal(size);
        if (hash.size() != 64 || !IsLowerHex(hash)) return refuse(number, "no SHA-256");
        if (!bytes) return refuse(number, "size not a whole number");
        if (path.empty()) return refuse(number, "no path");
        // Stored with backslashes, so "a/b" and "a\b" are one key and the second is refused.
        if (!sums.files.emplace(BackslashPath(path), TFileSum{std::string(hash), *bytes}).second)
            return refuse(number, "path listed twice");
    }
    // Reached only for empty text, where no line was read.
    if (!serial) return refuse(1, "no serial");
    return sums;
}

// A signature file that is not base64 of exactly kSignatureBytes fails before any key is tried; an
// empty key list always fails.
bool SignedByOneOf(const std::vector<std::string>& keys, std::string_view sums, std::string_view signatureFile) {
    const auto signature = DecodeBase64(signatureFile);
    if (!signature || signature->size() != kSignatureBytes) return false;
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return VerifyEd25519(key, sums, *signature); });
}

// A missing file, or content that is no decimal after trimming, gives 0.
uint64_t AcceptedSerial(const std::string& programFolder) {
    std::string text;
    if (!ReadWholeFile(JoinPath(programFolder, kSerialFileName), text)) return 0;
    return Decimal(Trimmed(text)).value_or(0);
}

bool KeepAcceptedSerial(const std::string& programFolder, uint64_t serial) {
    return WriteWholeFileAtomic(JoinPath(programFolder, kSerialFileName), std::to_string(serial) + "\n");
}

std::optional<TPublished> Publish(const std::string& folder, std::string_view keyPem, std::optional<uint64_t> serial,
                                  std::string* why) {
    namespace fs = std::filesystem;
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The key is checked before the walk, so a bad key writes nothing.
    if (!PublicKeyOfPem(keyPem)) return refuse("the key is no Ed25519 private key");
    const fs::path root = PathFromUtf8(folder);
    std::vector<std::string> paths;
    std::error_code error;
    // The loop stops at the first iterator error, which the check after the loop reports.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::string relative = PathToUtf8(it->path().lexically_relative(root));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Only the three publication files at the top of the folder are left out; same-named files
        // in subfolders are published.
        if (relative == "list.aspx" || relative == kSumsFileName || relative == kSignatureFileName) continue;
        if (relative.find(',') != std::string::npos) return refuse(relative + ": a comma cannot stand in the catalogue");
        paths.push_back(relative);
    }
    if (error) return refuse("cannot read " + folder + ": " + error.message());
    std::sort(paths.begin(), paths.end());

    // One more than the folder's current list.sums; a missing or unparsable list starts at 1.
    if (!serial) {
        std::string previous;
        const auto old = ReadWholeFile(JoinPath(folder, kSumsFileName), previous) ? ParseSums(previous) : std::nullopt;
        serial = old ? old->serial + 1 : 1;
    }
    // Catalogue lines end in CRLF, sums lines in LF, the form ParseSums reads back.
    std::string catalogue = "\xEF\xBB\xBF", sums = "serial " + std::to_string(*serial) + "\n";
    for (const std::string& path : paths) {
        const std::string file = JoinPath(folder, path);
        const auto time = PlatformFileSystem().LastWriteTime(file);
        const auto size = PlatformFileSystem().FileSize(file);
        const auto hash = FileSha256Hex(file);
        // A file whose time, size or hash cannot be read stops the publication before anything is
        // written.
        if (!time || !size || !hash) return refuse("cannot read " + file);
        catalogue += path + "," + CatalogueDateText(*time) + "," + std::to_string(*size) + "\r\n";
        sums += *hash + " " + std::to_string(*size) + " " + path + "\n";
    }
    // The signature covers exactly the sums text written next, so that text must reach the file
    // unchanged.
    const auto signature = SignEd25519(keyPem, sums);
    if (!signature) return refuse("cannot sign with the key");
    if (!WriteWholeFileAtomic(JoinPath(folder, "list.aspx"), catalogue) ||
        !WriteWholeFileAtomic(JoinPath(folder, kSumsFileName), sums) ||
        !WriteWholeFileAtomic(JoinPath(folder, kSignatureFileName), EncodeBase64(*signature) + "\n"))
        return refuse("cannot write the publication into " + folder);
    return TPublished{*serial, paths.size()};
}

}  // namespace kuv::update
