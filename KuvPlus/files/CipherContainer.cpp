/*
 * Converts between UTF-8 text and the cipher container: writing turns the text into Windows-1252,
 * packs it with LzmaPack, appends one zero byte and enciphers that after a fresh key header;
 * reading deciphers and then either takes a plain-form text up to its NUL or unpacks the packed
 * form. CipherBuffer alone fills or checks the key header and calls AesCipher.
 */
#include "KuvPlus/files/CipherContainer.h"

#include <climits>
#include <span>

#include "KuvPlus/files/Crypto.h"
#include "common/CodePage.h"
#include "common/FileUtil.h"

namespace kuv {

namespace {

// Plain-form plaintext: "[" at byte 0 and "]" at byte 8.
constexpr std::size_t kPlainOpenPos = 0;
constexpr std::size_t kPlainClosePos = 8;

// The size test keeps both indexes inside the text.
bool IsPlainForm(std::string_view plaintext) {
    return plaintext.size() > kPlainClosePos && plaintext[kPlainOpenPos] == '[' &&
           plaintext[kPlainClosePos] == ']';
}

}  // namespace

bool CipherBuffer(std::uint8_t* buffer, int& length, bool decipher, int capacity) {
    if (!buffer || length < kKeyHeaderBytes || capacity < length) return false;
    const std::span<std::uint8_t> header(buffer, kKeyHeaderBytes);
    if (decipher) {
        if (header[0] != kContainerMarker) return false;
    } else {
        // The random bytes come first and the marker then overwrites byte 0, so the marker is part
        // of the key material.
        if (!crypto::RandomBytes(header)) return false;
        header[0] = kContainerMarker;
    }
    int dataLength = length - kKeyHeaderBytes;
    // The whole 256-byte header is the key material; the data may grow into the capacity left
    // after the header.
    if (!crypto::AesCipher(header, buffer + kKeyHeaderBytes, dataLength, capacity - kKeyHeaderBytes, decipher))
        return false;
    length = kKeyHeaderBytes + dataLength;
    return true;
}

bool TextToContainer(std::string_view text, std::string& container) {
    container.clear();
    const std::string bytes = Utf8ToCp1252(text);
    std::string block;
    if (!LzmaPack(bytes, block)) return false;

    // Room for the key header, the plaintext (block + further byte) and its
    // padding of up to one whole cipher block.
    const std::size_t packed = block.size();
    if (packed > std::size_t(INT_MAX) - 600) return false;
    // Example: packed 100 gives (357 & ~15) + 288 = 640, while the container needs 256 + 112 (101
    // bytes padded to whole blocks) = 368; the check above keeps this within int.
    const std::size_t capacity = ((packed + 257) & ~std::size_t(15)) + 288;
    std::string buffer(capacity, '\0');
    buffer.replace(kKeyHeaderBytes, packed, block);
    // buffer[256 + packed] is the further byte of the packed form: 0.
    int length = int(kKeyHeaderBytes + packed + 1);
    if (!CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, false, int(capacity))) return false;
    // Drops the unused tail of the capacity.
    buffer.resize(std::size_t(length));
    container = std::move(buffer);
    return true;
}

bool SaveCipherFile(std::string_view text, const std::string& fileName) {
    std::string container;
    return TextToContainer(text, container) && WriteWholeFileAtomic(fileName, container);
}

std::string LoadCipherFile(const std::string& fileName) {
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) return {};
    return ContainerToText(bytes);
}

std::string ContainerToText(std::string_view container) {
    if (container.size() < kMinContainerBytes || container.size() > std::size_t(INT_MAX)) return {};
    std::string buffer(container);
    int length = int(buffer.size());
    // Deciphering only shrinks the data, so the capacity can be the length.
    if (!CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, true, length)) return {};
    const std::string_view plaintext(buffer.data() + kKeyHeaderBytes, std::size_t(length - kKeyHeaderBytes));

    // Without a NUL, find gives npos and the whole plaintext is kept.
    if (IsPlainForm(plaintext)) return Cp1252ToUtf8(plaintext.substr(0, plaintext.find('\0')));

    std::string bytes;
    if (!LzmaUnpack(plaintext, bytes)) return {};
    return Cp1252ToUtf8(bytes);
}

}  // namespace kuv
