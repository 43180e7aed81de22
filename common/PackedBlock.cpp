#include "common/PackedBlock.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "LzmaDec.h"
#include "LzmaEnc.h"

namespace kuv {

namespace {

void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc gSdkAlloc = {SdkAlloc, SdkFree};

// Output grows in steps of at least this much while decoding, so that a
// block whose header claims a huge length costs memory only for what its
// stream really produces.
constexpr std::size_t kUnpackFirstChunkBytes = 64 * 1024;

std::uint32_t ReadLe32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void WriteLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool LzmaPack(std::string_view data, std::string& block) {
    block.clear();
    // The length field and the int lengths of the container limit a block.
    if (data.size() > std::size_t(INT_MAX) - kPackedHeaderSize - 1) return false;
    const std::size_t length = data.size();

    // Header, then room for a stream of at most length + 1 bytes; a stream
    // that needs more does not pay off and the pack fails.
    std::string out(length + kPackedHeaderSize + 1, '\0');
    WriteLe32(out.data() + kPackedLengthOffset, std::uint32_t(length));

    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = kPackedDictionaryBytes;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.fb = 32;
    props.numThreads = 1;
    props.writeEndMark = 0;
    // The encoder builds its match tables for the dictionary; sized for
    // 16 MiB they cost far more time and memory than packing a text of a few
    // tens of kilobytes. Told the input's length, it sizes them (and the
    // dictionary it uses) to the input instead. No match reaches further back
    // than the start of the input, so the stream reads the same under the
    // 16 MiB that the header announces.
    props.reduceSize = UInt32(length);

    SizeT streamLength = length + 1;
    SizeT propsLength = LZMA_PROPS_SIZE;
    auto* base = reinterpret_cast<Byte*>(out.data());
    const SRes res = LzmaEncode(base + kPackedHeaderSize, &streamLength,
                                reinterpret_cast<const Byte*>(data.data()), length, &props, base,
                                &propsLength, 0, nullptr, &gSdkAlloc, &gSdkAlloc);
    if (res != SZ_OK || propsLength != LZMA_PROPS_SIZE) return false;
    WriteLe32(out.data() + kPackedDictionaryOffset, kPackedDictionaryBytes);
    out.resize(kPackedHeaderSize + streamLength);
    block = std::move(out);
    return true;
}

bool LzmaUnpack(std::string_view block, std::string& data) {
    data.clear();
    if (block.size() < kPackedHeaderSize) return false;
    const auto* base = reinterpret_cast<const unsigned char*>(block.data());
    const std::size_t unpackedLength = ReadLe32(base + kPackedLengthOffset);

    CLzmaDec dec;
    LzmaDec_Construct(&dec);
    // Only the probability tables are allocated; the output itself serves as
    // the dictionary, so the dictionary size of the header costs nothing.
    if (LzmaDec_AllocateProbs(&dec, base, LZMA_PROPS_SIZE, &gSdkAlloc) != SZ_OK) return false;

    std::string out(std::min(unpackedLength, kUnpackFirstChunkBytes), '\0');
    dec.dic = reinterpret_cast<Byte*>(out.data());
    dec.dicBufSize = out.size();
    LzmaDec_Init(&dec);

    const Byte* src = base + kPackedHeaderSize;
    SizeT srcLeft = block.size() - kPackedHeaderSize;
    bool ok = true;
    while (dec.dicPos < unpackedLength) {
        if (dec.dicPos == out.size()) {
            // Nothing refers to the output by address between calls, only by
            // position, so it may move while it grows.
            out.resize(std::min(unpackedLength, out.size() * 2));
            dec.dic = reinterpret_cast<Byte*>(out.data());
            dec.dicBufSize = out.size();
        }
        SizeT srcUsed = srcLeft;
        ELzmaStatus status;
        const SRes res = LzmaDec_DecodeToDic(&dec, out.size(), src, &srcUsed, LZMA_FINISH_ANY, &status);
        src += srcUsed;
        srcLeft -= srcUsed;
        if (res != SZ_OK) {
            ok = false;
            break;
        }
        // Out of input, or an end marker, before the promised length.
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT || status == LZMA_STATUS_FINISHED_WITH_MARK) {
            ok = false;
            break;
        }
        if (dec.dicPos < out.size() && srcUsed == 0) {
            ok = false;  // no progress
            break;
        }
    }
    LzmaDec_FreeProbs(&dec, &gSdkAlloc);
    if (!ok) return false;
    data = std::move(out);
    return true;
}

}  // namespace kuv
