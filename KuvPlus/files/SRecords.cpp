/*
 * Reads Motorola S-record or Intel HEX program texts into a TProgramMemory and writes memory back
 * out as S-records. ReadProgramText picks the reader by the first non-blank character; both
 * readers go through ReadLines, which splits the text into lines and stops at the end record,
 * while a per-format lambda decodes each line and calls Store. TProgramMemory appends runs in the
 * order stored and leaves sorting and merging to Normalise, which Runs and the accessors built on
 * it call before reading. FormatSRecord and AppendSRecordLines share AppendRecord, which builds
 * one line with its checksum.
 */
#include "KuvPlus/files/SRecords.h"

#include "common/Text.h"

#include <algorithm>
#include <functional>

namespace kuv {

namespace {

// The pairs of `hex` as bytes; none when a character is no digit or one is
// left over.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    return bytes;
}

uint32_t BigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// An S-record line checked and decoded into `bytes` (count, address,
// data, checksum: at most 256 bytes in 514 characters), without allocating.
struct TRecordView {
    char Type = '0';
    uint32_t Address = 0;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

bool DecodeSRecord(std::string_view line, uint8_t (&bytes)[256], TRecordView& view) {
    // An even length of at most 514 characters keeps every pair whole and the pair count within
    // the 256-byte buffer.
    if (line.size() < 4 || line.size() > kMaxSRecordChars || line[0] != 'S' || line.size() % 2 != 0) return false;
    const int addressBytes = SRecordAddressBytes(line[1]);
    if (addressBytes == 0) return false;
    const size_t count = (line.size() - 2) / 2;
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const int hi = HexDigitValue(line[2 + 2 * i]), lo = HexDigitValue(line[3 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = uint8_t(hi * 16 + lo);
        // The sum covers every pair but the last, the checksum, and so includes the count byte.
        if (i + 1 < count) sum += bytes[i];
    }
    // The count byte counts the pairs after it, and there must be room for count, address and
    // checksum; data may be empty.
    if (size_t(bytes[0]) + 1 != count || count < size_t(addressBytes) + 2) return false;
    // Example: S1 with count 03, address 0000 and no data sums to 3, whose ones' complement as a
    // byte is FC, giving "S1030000FC".
    if (uint8_t(~sum) != bytes[count - 1]) return false;
    view.Type = line[1];
    view.Address = BigEndian(bytes + 1, addressBytes);
    // Data points into the caller's buffer, so the view is good only while that buffer lives.
    view.Data = bytes + 1 + addressBytes;
    view.Size = count - 2 - size_t(addressBytes);
    return true;
}

std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// One record line: 'S', type, count, address, data, checksum.
void AppendRecord(std::string& out, char type, uint32_t address, const uint8_t* data, size_t size) {
    // A type with no address bytes still gets two.
    const int addressBytes = std::max(SRecordAddressBytes(type), 2);
    // The count byte covers address, data and checksum and must stay within 255: with four address
    // bytes at most 250 data bytes fit.
    size = std::min<size_t>(size, 254 - size_t(addressBytes));
    const auto count = uint8_t(size_t(addressBytes) + size + 1);
    char line[kMaxSRecordChars];
    size_t n = 0;
    unsigned sum = count;
    line[n++] = 'S';
    line[n++] = type;
    auto pair = [&line, &n](uint8_t b) {
        line[n++] = kHexDigits[b >> 4];
        line[n++] = kHexDigits[b & 0xF];
    };
    pair(count);
    // Address bytes go most significant first, and only as many low bytes as the type takes are
    // written.
    for (int i = addressBytes - 1; i >= 0; --i) {
        const auto b = uint8_t(address >> (8 * i));
        sum += b;
        pair(b);
    }
    for (size_t i = 0; i < size; ++i) {
        sum += data[i];
        pair(data[i]);
    }
    pair(uint8_t(~sum));
    out.append(line, n);
}

// Hands each line of a program text to `take` (line end and trailing blanks
// cut, blank lines skipped) up to its end record. `take` returns why it
// refuses a line (empty: taken) and sets `end` at the end record. False
// with "line N: why" in `error` for a refused line, text after the end
// record, or no end record.
bool ReadLines(std::string_view text, std::string& error,
               const std::function<std::string(std::string_view line, bool& end)>& take) {
    size_t number = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        const std::string_view line = TrimLineEnd(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        ++number;
        // Blank lines are skipped but still counted, so an error names the line's place in the
        // text, from 1.
        if (line.empty()) continue;
        // Once the end record has been taken, any further non-blank line is refused.
        const std::string why = ended ? "text after the end record" : take(line, ended);
        if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    if (!ended) error = "no end record";
    return ended;
}

bool ReadIntelHex(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    // `base` outlives each call of the lambda, so a 02 or 04 record shifts every later data
    // record.
    uint32_t base = 0;
    return ReadLines(text, error, [&](std::string_view line, bool& end) -> std::string {
        if (line[0] != ':') return "not an Intel HEX record";
        const auto bytes = HexBytes(line.substr(1));
        // The bytes are count, two address bytes, type, data and checksum, hence count + 5.
        if (!bytes || bytes->size() < 5 || size_t((*bytes)[0]) + 5 != bytes->size()) return "malformed record";
        uint8_t sum = 0;
        for (uint8_t b : *bytes) sum = uint8_t(sum + b);
        // All bytes, checksum included, must sum to 0 modulo 256.
        if (sum != 0) return "checksum wrong";
        const uint8_t type = (*bytes)[3];
        const uint32_t offset = BigEndian(bytes->data() + 1, 2);
        const std::vector<uint8_t> data(bytes->begin() + 4, bytes->end() - 1);
        switch (type) {
            case 0x00:
                if (uint64_t(base) + offset + data.size() > 0x100000000ULL) return "address beyond 4 GiB";
                memory.Store(base + offset, data);
                return {};
            case 0x01: end = true; return {};
            case 0x02:
            case 0x04:
                if (data.size() != 2) return "malformed record";
                // A 04 record holding 0800 gives base 08000000; a 02 record holding 1000 gives
                // 00010000.
                base = BigEndian(data.data(), 2) << (type == 0x02 ? 4 : 16);
                return {};
            case 0x03:
            case 0x05:
                if (data.size() != 4) return "malformed record";
                // Type 03 holds segment and offset, combined as segment × 16 + offset: 1000 and
                // 0100 give 00010100; type 05 holds the 32-bit address itself.
                entry = type == 0x05 ? BigEndian(data.data(), 4)
                                     : (BigEndian(data.data(), 2) << 4) + BigEndian(data.data() + 2, 2);
                return {};
            default: return "unknown record type";
        }
    });
}

bool ReadSRecords(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    return ReadLines(text, error, [&](std::string_view line, bool& end) -> std::string {
        uint8_t bytes[256];
        TRecordView record;
        if (!DecodeSRecord(line, bytes, record)) return "not a well-formed S-record (count, digits or checksum)";
        switch (record.Type) {
            case '1':
            case '2':
            case '3':
                if (uint64_t(record.Address) + record.Size > 0x100000000ULL) return "address beyond 4 GiB";
                memory.Store(record.Address, {record.Data, record.Size});
                return {};
            case '7':
            case '8':
            case '9':
                // S7, S8 and S9 end the text, and their address is the entry.
                entry = record.Address;
                end = true;
                return {};
            case '4': return "reserved record type S4";
            default: return {};  // headers and counts carry no program
        }
    });
}

}  // namespace

int SRecordAddressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9': return 2;
        case '2':
        case '6':
        case '8': return 3;
        case '3':
        case '7': return 4;
        default: return 0;
    }
}

std::optional<TSRecord> ParseSRecord(std::string_view line) {
    uint8_t bytes[256];
    TRecordView view;
    if (!DecodeSRecord(line, bytes, view)) return std::nullopt;
    // The data is copied out of the local buffer the view points into.
    return TSRecord {view.Type, view.Address, {view.Data, view.Data + view.Size}};
}

std::string FormatSRecord(const TSRecord& record) {
    std::string line;
    AppendRecord(line, record.Type, record.Address, record.Data.data(), record.Data.size());
    return line;
}

bool ReadProgramText(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error) {
    // Memory and entry are reset first; on failure memory keeps what the lines before the refused
    // one stored.
    memory.Clear();
    entry = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        error = "no records";
        return false;
    }
    if (text[first] == ':') return ReadIntelHex(text, memory, entry, error);
    if (text[first] == 'S') return ReadSRecords(text, memory, entry, error);
    error = "neither S-records nor Intel HEX";
    return false;
}

void AppendSRecordLines(std::string& text, const TProgramMemory& memory, uint32_t entry, size_t recordBytes,
                        std::string_view lineEnd) {
    // At most 250 data bytes, so a record fits even with four address bytes.
    recordBytes = std::clamp<size_t>(recordBytes, 1, 250);
    // One type serves the whole text, chosen by the highest address among data and entry: a top of
    // 0x12345 needs three bytes and gives S2 records.
    const uint32_t top = std::max(memory.LastAddress(), entry);
    const char dataType = top <= 0xFFFF ? '1' : top <= 0xFFFFFF ? '2' : '3';
    for (const TProgramMemory::TRun& run : memory.Runs())
        for (size_t at = 0; at < run.Bytes.size(); at += recordBytes) {
            AppendRecord(text, dataType, uint32_t(run.Address + at), run.Bytes.data() + at,
                         std::min(recordBytes, run.Bytes.size() - at));
            text += lineEnd;
        }
    // The end type mirrors the data type: S1 gives S9, S2 gives S8, S3 gives S7.
    AppendRecord(text, char('9' - (dataType - '1')), entry, nullptr, 0);
    text += lineEnd;
}

std::vector<std::string> SRecordLines(const TProgramMemory& memory, uint32_t entry, size_t recordBytes) {
    std::string text;
    AppendSRecordLines(text, memory, entry, recordBytes, "\n");
    std::vector<std::string> lines;
    // Every line ends with "\n", so the last find lands on the final character and start then
    // reaches the size.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// --- program memory ----------------------------------------------------------------

TProgramMemory::TProgramMemory(std::initializer_list<std::pair<uint32_t, uint8_t>> bytes) {
    for (const auto& [address, byte] : bytes) Store(address, byte);
}

void TProgramMemory::Store(uint32_t address, std::span<const uint8_t> bytes) {
    // Bytes past the 4 GiB end are dropped: from address 0xFFFFFFFE only two bytes are kept.
    bytes = bytes.first(size_t(std::min<uint64_t>(bytes.size(), 0x100000000ULL - address)));
    if (bytes.empty()) return;
    if (!runs_.empty()) {
        TRun& last = runs_.back();
        // The newest run grows while a program text goes on where it
        // stopped, which is how program texts are written.
        if (last.End() == address) {
            last.Bytes.insert(last.Bytes.end(), bytes.begin(), bytes.end());
            return;
        }
        // Only a start below the newest run's end can break the ascending, non-touching order; a
        // start past it keeps that order, so Normalise can return early.
        if (address < last.End()) normal_ = false;
    }
    runs_.push_back({address, {bytes.begin(), bytes.end()}});
}

void TProgramMemory::Clear() {
    runs_.clear();
    normal_ = true;
}

void TProgramMemory::Normalise() const {
    // Const so that Runs() and the accessors can call it; runs_ and normal_ are mutable for this.
    if (normal_) return;
    // The union of the runs, merged where they overlap or touch...
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(runs_.size());
    for (const TRun& run : runs_) spans.emplace_back(run.Address, run.End());
    std::sort(spans.begin(), spans.end());
    std::vector<TRun> merged;
    uint64_t end = 0;
    for (const auto& [from, to] : spans) {
        // A span starting at or before the current end is merged, so touching runs join as well as
        // overlapping ones.
        if (!merged.empty() && from <= end) {
            end = std::max(end, to);
        } else {
            // A finished run is sized to its span here; the copy below fills its bytes.
            if (!merged.empty()) merged.back().Bytes.resize(size_t(end - merged.back().Address));
            merged.push_back({uint32_t(from), {}});
            end = to;
        }
    }
    if (!merged.empty()) merged.back().Bytes.resize(size_t(end - merged.back().Address));
    // ...then every run copied in, in the order stored, so later bytes win.
    for (const TRun& run : runs_) {
        // upper_bound finds the first merged run starting after the run's address; the one before
        // starts at or below it and, since the merged runs cover the union, holds the whole run.
        auto into = std::upper_bound(merged.begin(), merged.end(), run.Address,
                                     [](uint32_t address, const TRun& r) { return address < r.Address; });
        --into;
        // Example: storing {1, 2} at 0x10 and then {9} at 0x11 yields one run at 0x10 holding {1,
        // 9}.
        std::copy(run.Bytes.begin(), run.Bytes.end(), into->Bytes.begin() + long(run.Address - into->Address));
    }
    runs_ = std::move(merged);
    normal_ = true;
}

const std::vector<TProgramMemory::TRun>& TProgramMemory::Runs() const {
    Normalise();
    return runs_;
}

size_t TProgramMemory::Size() const {
    size_t size = 0;
    for (const TRun& run : Runs()) size += run.Bytes.size();
    return size;
}

uint32_t TProgramMemory::FirstAddress() const { return Empty() ? 0 : Runs().front().Address; }

uint32_t TProgramMemory::LastAddress() const { return Empty() ? 0 : uint32_t(Runs().back().End() - 1); }

}  // namespace kuv
