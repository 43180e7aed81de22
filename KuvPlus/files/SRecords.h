// Program texts: Motorola S-records (what firmware images carry) and Intel
// HEX (what some build tools give), and the program memory they describe.
//
// S-record line (no line end here):
//   'S', type digit, then hexadecimal pairs (either letter case):
//   count c (the pairs after it), address (2 bytes S0/S1/S5/S9, 3 bytes
//   S2/S6/S8, 4 bytes S3/S7), data, checksum = ones' complement of the sum
//   of count, address and data. At most 514 characters (c <= 255).
//   S0 header, S1-S3 data, S5/S6 record count, S7-S9 end with the entry
//   address; S4 is reserved.
// Intel HEX line: ':', count c, address (2 bytes), type, c data bytes,
//   checksum (all bytes sum to 0). Types 00 data, 01 end, 02 segment base
//   (value x 16), 04 linear base (value << 16), 03/05 start address.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kuv {

inline constexpr size_t kMaxSRecordChars = 514;

// Program memory: the bytes a program text gives, by address, held as runs
// of consecutive addresses, so that it takes about one byte per program
// byte. A byte stored again keeps the later value.
class TProgramMemory {
public:
    struct TRun {
        uint32_t Address = 0;
        std::vector<uint8_t> Bytes;
        uint64_t End() const { return uint64_t(Address) + Bytes.size(); }  // one past the last byte
        friend bool operator==(const TRun&, const TRun&) = default;
    };

    TProgramMemory() = default;
    // {address, byte} pairs: small programs written out by hand.
    TProgramMemory(std::initializer_list<std::pair<uint32_t, uint8_t>> bytes);

    // The bytes from `address` on; those beyond 4 GiB are dropped.
    void Store(uint32_t address, std::span<const uint8_t> bytes);
    void Store(uint32_t address, uint8_t byte) { Store(address, std::span<const uint8_t>(&byte, 1)); }
    void Clear();

    // The runs in ascending order, neither overlapping nor touching.
    const std::vector<TRun>& Runs() const;
    size_t Size() const;  // bytes held
    bool Empty() const { return runs_.empty(); }
    uint32_t FirstAddress() const;  // 0 when empty
    uint32_t LastAddress() const;   // 0 when empty

    friend bool operator==(const TProgramMemory& a, const TProgramMemory& b) { return a.Runs() == b.Runs(); }

private:
    void Normalise() const;

    // In the order stored; Normalise() sorts and merges them.
    mutable std::vector<TRun> runs_;
    mutable bool normal_ = true;
};

struct TSRecord {
    char Type = '0';             // '0'..'9'
    uint32_t Address = 0;
    std::vector<uint8_t> Data;
};

// Address bytes of an S-record type; 0 for S4 and what is no type.
int SRecordAddressBytes(char type);

// One S-record line: well formed, count matching, sum right, within 514
// characters. None otherwise.
std::optional<TSRecord> ParseSRecord(std::string_view line);

// The line of a record (upper-case digits, no line end).
std::string FormatSRecord(const TSRecord& record);

// Reads an S-record or Intel HEX text (told apart by its first character)
// into `memory`, with the entry address of its end record. False with the
// reason in `error` ("line 12: checksum wrong") for anything else.
bool ReadProgramText(std::string_view text, TProgramMemory& memory, uint32_t& entry, std::string& error);

// Data records of at most `recordBytes` bytes over `memory` (S1, or S2/S3
// when an address needs more bytes), then the matching end record with
// `entry`.
std::vector<std::string> SRecordLines(const TProgramMemory& memory, uint32_t entry, size_t recordBytes);
// The same lines appended to `text`, each followed by `lineEnd`.
void AppendSRecordLines(std::string& text, const TProgramMemory& memory, uint32_t entry, size_t recordBytes,
                        std::string_view lineEnd);

}  // namespace kuv
