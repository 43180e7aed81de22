// Firmware image files ("*.m40"): an encrypted S-record text for the unit's
// boot loader, and the checks that come before anything is sent.
//
// File layout:
//   offset  bytes  content
//   0       22     format text "ENCRYPTED_FILE_V_01.01" (not compared)
//   22      16     selection mask: bit i of mask byte j selects key byte 8j+i
//   38      128    key material
//   166     rest   the image text, RC4 under MD5 of the selected key bytes
//                  (Crypto.h), one key stream over the whole text
// Image block (what LoadFirmwareImage gives, and the download takes in
// memory mode): int32 length L = file size - 166 (little endian), then the
// L bytes of text.
//
// Image text: S-records (SRecords.h), CR LF after every line. It starts
// with three S0 header records:
//   1st  data "ENCRYPTED_ECU_FILE_V_01.01" (the download's image marker,
//        kImageMarker)
//   2nd  the descriptor: its first 20 characters after "S0" (count,
//        address, data) read as bytes D0..D9, with the masks M1..M5 below:
//          family     D3 ^ D2 ^ M1              must be 0x30
//          model      D4 ^ D3 ^ M2              program code of the unit
//          sub-models D5 ^ D4 ^ M3              bit n: suits sub-model n
//          version    256 (D6 ^ D5 ^ M4) + (D7 ^ D6 ^ M5)   at most 257
//   3rd  a title
// then data records and one end record (S7, S8 or S9), last.
#pragma once

#include "KuvPlus/files/SRecords.h"
#include "common/ProtoKuvIntf.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

inline constexpr size_t kFirmwareFormatBytes = 22;
inline constexpr size_t kFirmwareMaskBytes = 16;
inline constexpr size_t kFirmwareKeyBytes = 128;
inline constexpr size_t kFirmwareHeaderBytes = 166;
inline constexpr const char* kFirmwareFormatText = "ENCRYPTED_FILE_V_01.01";
inline constexpr const char* kFirmwareMarkerText = "ENCRYPTED_ECU_FILE_V_01.01";
inline constexpr uint8_t kDescriptorMasks[5] = {0x4B, 0x55, 0x56, 0x34, 0x30};  // M1..M5
inline constexpr int kDescriptorChars = 20;
inline constexpr int kMaxFirmwareVersion = 257;  // 0x0101
inline constexpr size_t kLineBufferBytes = 1024;  // the download's line buffer
// The largest image or program text file read: far above any real image (the
// unit's program memory is a small fraction of it), yet the text of a 16 MiB
// program (about 40 MiB) still fits. Larger files are refused unread.
inline constexpr uint64_t kMaxFirmwareFileBytes = uint64_t(64) << 20;

// int32 length, then the text; `data()` is what ProgramFirmware takes.
using TFirmwareBlock = std::vector<char>;

// The image text of a block (empty for a block without its length field).
std::string_view FirmwareText(const TFirmwareBlock& block);

// Reads and deciphers `fileName` into `block`. False, with the reason in
// `error`, for a missing or unreadable file, one under 166 bytes or above
// kMaxFirmwareFileBytes (refused before it is read), one for which there is
// no memory, a text line (up to its CR) longer than the line buffer, or a
// cipher failure.
bool LoadFirmwareImage(const std::string& fileName, TFirmwareBlock& block, std::string* error = nullptr);
// The same from the file's bytes.
bool DecipherFirmwareImage(std::string_view fileBytes, TFirmwareBlock& block, std::string* error = nullptr);

struct TFirmwareDescriptor {
    int Family = 0;
    int Model = 0;
    int SubModels = 0;  // bit n: sub-model n
    int Version = 0;    // 256 major + minor
};

// Results of CheckFirmwareImage.
enum TFirmwareCheck : int {
    fcFits = 0,
    fcOtherFamily = 1,
    fcOtherModel = 2,
    fcOtherSubModel = 3,
    fcTooNew = 4,
    fcNoHeader = 5,  // not exactly three header records first, or no readable descriptor
};

// The descriptor of an image text; none when its header records are not
// exactly three or the second has fewer than 20 hexadecimal characters.
std::optional<TFirmwareDescriptor> ReadFirmwareDescriptor(std::string_view text);

// Whether the image fits the unit: `identity` as the unit answered it
// (in its boot loader, byte 4 names the application and the sub-model is
// not asked), `subModel` the unit's sub-model (3 to 7).
int CheckFirmwareImage(const TFirmwareBlock& block, const TKuvIdentity& identity, int subModel);

// The whole text checked as the boot loader will take it: every line a
// well-formed record (types 0-9 but 4, count and sum right, at most 514
// characters) ended by CR LF, the three header records first (the first
// with the marker), exactly one end record, last. False with the reason
// in `error` otherwise.
bool ValidateFirmwareText(std::string_view text, std::string* error = nullptr);

// --- writing ---------------------------------------------------------------------
// The image text for `memory`: the header records (descriptor from
// `descriptor`, random where it may be, and `title`), data records of
// `recordBytes`, the end record with `entry`.
std::string BuildFirmwareText(const TProgramMemory& memory, uint32_t entry, const TFirmwareDescriptor& descriptor,
                              const std::string& title, size_t recordBytes = 32);
// The file bytes for `text`, with random mask and key bytes. False when the
// system gives no random bytes or the cipher fails.
bool EncipherFirmwareImage(std::string_view text, std::string& fileBytes);
bool SaveFirmwareImage(std::string_view text, const std::string& fileName);

}  // namespace kuv
