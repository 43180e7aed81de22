/*
 * Reads, checks, builds and writes firmware images. A file is a header of kFirmwareHeaderBytes
 * (format text, then a bit mask, then key bytes) followed by the S-record text under RC4, keyed
 * with the key bytes the mask selects; in memory the deciphered text sits in a block after a
 * 4-byte length field. Loading checks sizes, allocates the block, fills it and deciphers it;
 * FirmwareText then yields the text for ReadFirmwareDescriptor and CheckFirmwareImage. Building
 * goes the other way: BuildFirmwareText writes three header records, the second holding a
 * descriptor scrambled with kDescriptorMasks, and EncipherFirmwareImage draws a fresh mask and
 * key.
 */
#include "KuvPlus/files/FirmwareImage.h"

#include "KuvPlus/files/Crypto.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

namespace kuv {

namespace {

// The key bytes the mask selects, in order.
std::vector<uint8_t> SelectedKey(const uint8_t* mask, const uint8_t* key) {
    // Bit i of mask byte j selects key byte 8j + i; e.g. a first mask byte of 0x05 takes key bytes
    // 0 and 2.
    std::vector<uint8_t> selected;
    for (size_t j = 0; j < kFirmwareMaskBytes; ++j)
        for (int i = 0; i < 8; ++i)
            if (mask[j] & (1u << i)) selected.push_back(key[8 * j + size_t(i)]);
    return selected;
}

// The image marker's digits, in any letter case.
bool HasMarker(std::string_view line) { return ContainsNoCase(line, kImageMarker); }

// Always false, so callers can return it directly; the reason is kept only when error is non-null.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

std::string_view FirmwareText(const TFirmwareBlock& block) {
    if (block.size() < 4) return {};
    return {block.data() + 4, block.size() - 4};
}

namespace {

// Deciphers the text of `block` (length field filled, text still enciphered)
// in place and checks that every line, as the download cuts it (up to its
// CR), fits the line buffer. `block` is emptied on failure.
bool DecipherBlock(const uint8_t* header, TFirmwareBlock& block, std::string* error) {
    // The key material comes from the file's own header: the mask after the format text, the key
    // bytes after the mask.
    const std::vector<uint8_t> key = SelectedKey(header + kFirmwareFormatBytes,
                                                 header + kFirmwareFormatBytes + kFirmwareMaskBytes);
    if (!crypto::Rc4Cipher(key, {reinterpret_cast<uint8_t*>(block.data()) + 4, block.size() - 4})) {
        block.clear();
        return Fail(error, "the image does not decipher");
    }
    const std::string_view text = FirmwareText(block);
    for (size_t start = 0, number = 1; start < text.size(); ++number) {
        // Each line runs up to its CR (or the end); the next one starts two bytes on, past the CR
        // and the byte after it. A line of kLineBufferBytes characters or more fails.
        const size_t cr = std::min(text.find('\r', start), text.size());
        if (cr - start >= kLineBufferBytes) {
            block.clear();
            return Fail(error, "line " + std::to_string(number) + " is longer than " +
                                   std::to_string(kLineBufferBytes - 1) + " characters");
        }
        start = cr + 2;
    }
    return true;
}

// The block for a text of `length` bytes, its length field filled; false
// when there is no memory for it.
bool AllocateBlock(size_t length, TFirmwareBlock& block, std::string* error) {
    // A failed allocation becomes an error instead of an exception.
    try {
        block.resize(4 + length);
    } catch (const std::bad_alloc&) {
        block = {};
        return Fail(error, "not enough memory for the image");
    }
    const auto length32 = int32_t(length);
    // The length goes into the first 4 bytes in the host's byte order.
    std::memcpy(block.data(), &length32, 4);
    return true;
}

// Whole MiB, rounded down: 3 MiB plus one byte shows as 3 MiB.
std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

bool DecipherFirmwareImage(std::string_view fileBytes, TFirmwareBlock& block, std::string* error) {
    block.clear();
    if (fileBytes.size() < kFirmwareHeaderBytes) return Fail(error, "shorter than its 166-byte header");
    if (fileBytes.size() > kMaxFirmwareFileBytes) return Fail(error, "larger than " + MiB(kMaxFirmwareFileBytes));
    const size_t length = fileBytes.size() - kFirmwareHeaderBytes;
    if (!AllocateBlock(length, block, error)) return false;
    std::memcpy(block.data() + 4, fileBytes.data() + kFirmwareHeaderBytes, length);
    return DecipherBlock(reinterpret_cast<const uint8_t*>(fileBytes.data()), block, error);
}

bool LoadFirmwareImage(const std::string& fileName, TFirmwareBlock& block, std::string* error) {
    block.clear();
    // The size is asked first: a file too large is refused without reading it.
    const std::optional<uint64_t> size = FileSize(fileName);
    if (!size) return Fail(error, "cannot be read");
    if (*size < kFirmwareHeaderBytes) return Fail(error, "shorter than its 166-byte header");
    if (*size > kMaxFirmwareFileBytes) return Fail(error, "larger than " + MiB(kMaxFirmwareFileBytes));
    std::ifstream in(PathFromUtf8(fileName), std::ios::binary);
    uint8_t header[kFirmwareHeaderBytes];
    // The header stays in a local array; only the text goes into the block.
    if (!in || !in.read(reinterpret_cast<char*>(header), kFirmwareHeaderBytes)) return Fail(error, "cannot be read");
    const size_t length = size_t(*size - kFirmwareHeaderBytes);
    if (!AllocateBlock(length, block, error)) return false;
    // No read for an image with nothing after its header.
    if (length > 0 && !in.read(block.data() + 4, std::streamsize(length))) {
        block.clear();
        return Fail(error, "cannot be read");
    }
    return DecipherBlock(header, block, error);
}

std::optional<TFirmwareDescriptor> ReadFirmwareDescriptor(std::string_view text) {
    // The header records as the unit's tools have always found them: each
    // "S0" starts one, any other "S" and a character ends the search, and a
    // record keeps its first 20 characters (line ends included).
    std::vector<std::string> headers;
    // Characters before the first S0 are ignored; the S0 pair itself is not stored.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 'S') {
            if (i + 1 >= text.size() || text[i + 1] != '0') break;
            headers.emplace_back();
            ++i;
        } else if (!headers.empty() && headers.back().size() < size_t(kDescriptorChars)) {
            headers.back() += text[i];
        }
    }
    // Exactly three header records, and the second must hold all its characters.
    if (headers.size() != 3 || headers[1].size() < size_t(kDescriptorChars)) return std::nullopt;
    uint8_t d[10];
    // The first 20 hex digits become d[0..9]; d[0] is the record's count byte, so the indices
    // match those BuildFirmwareText uses.
    for (int i = 0; i < 10; ++i) {
        const int hi = HexDigitValue(headers[1][size_t(2 * i)]), lo = HexDigitValue(headers[1][size_t(2 * i + 1)]);
        if (hi < 0 || lo < 0) return std::nullopt;
        d[i] = uint8_t(hi * 16 + lo);
    }
    const uint8_t* m = kDescriptorMasks;
    TFirmwareDescriptor descriptor;
    // Each field undoes the build's chain: the byte XORed with the byte before it and its mask.
    descriptor.Family = d[3] ^ d[2] ^ m[0];
    descriptor.Model = d[4] ^ d[3] ^ m[1];
    descriptor.SubModels = d[5] ^ d[4] ^ m[2];
    descriptor.Version = 256 * (d[6] ^ d[5] ^ m[3]) + (d[7] ^ d[6] ^ m[4]);
    return descriptor;
}

// The first mismatch wins, in the order header, family, model, sub-model, version.
int CheckFirmwareImage(const TFirmwareBlock& block, const TKuvIdentity& identity, int subModel) {
    const auto descriptor = ReadFirmwareDescriptor(FirmwareText(block));
    if (!descriptor) return fcNoHeader;
    if (descriptor->Family != kFamilyKuv40) return fcOtherFamily;
    // When the unit runs the boot loader, the model is compared with BootAppCode and sub-models
    // are not checked.
    if (identity.Program == kProgramBootLoader) {
        if (descriptor->Model != identity.BootAppCode) return fcOtherModel;
    } else {
        if (descriptor->Model != identity.Program) return fcOtherModel;
        // Sub-model n needs bit n of SubModels, so sub-model 2 needs 0x04; a value outside 0 to 7
        // fails.
        if (subModel < 0 || subModel > 7 || !(descriptor->SubModels & (1 << subModel))) return fcOtherSubModel;
    }
    if (descriptor->Version > kMaxFirmwareVersion) return fcTooNew;
    return fcFits;
}

bool ValidateFirmwareText(std::string_view text, std::string* error) {
    if (text.empty()) return Fail(error, "no records");
    // Ending in CR LF also means the find below always meets one, so end is never npos.
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return Fail(error, "the last line has no CR LF");
    size_t number = 0;
    bool ended = false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 2;
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // A lone CR or LF inside a line.
        if (line.find_first_of("\r\n") != std::string_view::npos) return Fail(error, where + "a line end other than CR LF");
        const auto record = ParseSRecord(line);
        if (!record || record->Type == '4') return Fail(error, where + "not a well-formed S-record");
        if (ended) return Fail(error, where + "a record after the end record");
        const bool header = record->Type == '0';
        if ((number <= 3 && !header) || (number == 4 && header))
            return Fail(error, where + "not exactly three header records first");
        if (number == 1 && !HasMarker(line)) return Fail(error, where + "no image marker");
        // Types 7 and above end the image; any later record fails above.
        ended = record->Type >= '7';
    }
    // Fewer than three lines gets through the loop, so it is caught here.
    if (number < 3) return Fail(error, "not three header records first");
    if (!ended) return Fail(error, "no end record last");
    return true;
}

std::string BuildFirmwareText(const TProgramMemory& memory, uint32_t entry, const TFirmwareDescriptor& descriptor,
                              const std::string& title, size_t recordBytes) {
    // The descriptor bytes D1..D10 of the second header record: address D1
    // D2 and data D3..D10; D0 is its count. What the derivation does not
    // fix is random.
    uint8_t r[5] = {};
    crypto::RandomBytes(r);
    const uint8_t* m = kDescriptorMasks;
    uint8_t d[11];
    // The record address and the last three data bytes are random; d[3] to d[7] chain each field
    // to the byte before it, which ReadFirmwareDescriptor undoes.
    d[1] = r[0];
    d[2] = r[1];
    d[3] = uint8_t(descriptor.Family ^ d[2] ^ m[0]);
    d[4] = uint8_t(descriptor.Model ^ d[3] ^ m[1]);
    d[5] = uint8_t(descriptor.SubModels ^ d[4] ^ m[2]);
    d[6] = uint8_t((descriptor.Version >> 8) ^ d[5] ^ m[3]);
    d[7] = uint8_t((descriptor.Version & 0xFF) ^ d[6] ^ m[4]);
    d[8] = r[2];
    d[9] = r[3];
    d[10] = r[4];
    const std::string marker(kFirmwareMarkerText);
    std::string text;
    // Each data line: "S", type, count, address (up to 8 digits), data,
    // checksum and CR LF.
    const size_t bytes = memory.Size();
    // Two hex digits per byte plus up to 16 characters per record; the max with 1 keeps the
    // division off zero.
    text.reserve(2 * bytes + 16 * (bytes / std::max<size_t>(recordBytes, 1) + memory.Runs().size() + 4) + 300);
    // Marker record, descriptor record at address d[1] d[2], and the title cut to 64 characters.
    for (const TSRecord& header : {TSRecord {'0', 0, {marker.begin(), marker.end()}},
                                   TSRecord {'0', uint32_t(d[1] << 8 | d[2]), {d + 3, d + 11}},
                                   TSRecord {'0', 0, {title.begin(), title.begin() + long(std::min<size_t>(title.size(), 64))}}})
        text += FormatSRecord(header) + "\r\n";
    // The records of memory follow, each ending in CR LF.
    AppendSRecordLines(text, memory, entry, recordBytes, "\r\n");
    return text;
}

bool EncipherFirmwareImage(std::string_view text, std::string& fileBytes) {
    // Zero-filled header, with the format text at its start, then fresh random mask and key bytes.
    std::string bytes(kFirmwareHeaderBytes, '\0');
    std::memcpy(bytes.data(), kFirmwareFormatText, kFirmwareFormatBytes);
    auto* header = reinterpret_cast<uint8_t*>(bytes.data());
    if (!crypto::RandomBytes({header + kFirmwareFormatBytes, kFirmwareMaskBytes + kFirmwareKeyBytes})) return false;
    const std::vector<uint8_t> key = SelectedKey(header + kFirmwareFormatBytes,
                                                 header + kFirmwareFormatBytes + kFirmwareMaskBytes);
    bytes.append(text);
    // Only the text after the header is enciphered; fileBytes is left alone on failure.
    if (!crypto::Rc4Cipher(key, {reinterpret_cast<uint8_t*>(bytes.data()) + kFirmwareHeaderBytes, text.size()}))
        return false;
    fileBytes = std::move(bytes);
    return true;
}

bool SaveFirmwareImage(std::string_view text, const std::string& fileName) {
    std::string bytes;
    return EncipherFirmwareImage(text, bytes) && WriteWholeFileAtomic(fileName, bytes);
}

}  // namespace kuv
