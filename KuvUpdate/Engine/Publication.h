// A publication: the distributor's catalogue (Catalogue.h) with the list
// of sums that vouches for every file, signed with the distributor's key.
// Below "download/kuv-plus/" on the server:
//
//   file           content
//   list.aspx      the catalogue
//   list.sums      UTF-8, LF line ends:
//                    serial <N>                       N decimal, raised with every publication
//                    <sha256> <size> <server path>    one line per catalogue entry: SHA-256 of the
//                                                     file as served (lower-case hex), its size in
//                                                     bytes, its path exactly as in the catalogue
//   list.sums.sig  one line: base64 of the 64-byte Ed25519 signature of the exact bytes of list.sums
//
// The updater trusts the public keys of its settings (PublicKey=, base64 of
// the 32 raw bytes, several separated by commas while a key is replaced)
// and keeps the serial of the last publication it accepted in
// "KUV-Update.serial" beside the program; an older publication is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kuv::update {

inline constexpr const char* kSumsServerPath = "download\\kuv-plus\\list.sums";
inline constexpr const char* kSignatureServerPath = "download\\kuv-plus\\list.sums.sig";
inline constexpr const char* kSumsFileName = "list.sums";
inline constexpr const char* kSignatureFileName = "list.sums.sig";
inline constexpr const char* kSerialFileName = "KUV-Update.serial";

// Bounds of what the search downloads and reads.
inline constexpr uint64_t kMaxCatalogueBytes = 4u << 20;
inline constexpr uint64_t kMaxSumsBytes = 8u << 20;
inline constexpr uint64_t kMaxSignatureBytes = 1024;
inline constexpr size_t kMaxCatalogueEntries = 50000;

struct TFileSum {
    std::string sha256;  // lower-case hex
    uint64_t size = 0;
};

struct TSums {
    uint64_t serial = 0;
    // By server path, "\" separated.
    std::unordered_map<std::string, TFileSum> files;
};

std::string EncodeBase64(std::string_view bytes);
// None when `text` is not base64 (blanks and line ends around it are
// ignored).
std::optional<std::string> DecodeBase64(std::string_view text);

// The keys of a PublicKey setting, 32 raw bytes each; none, with the reason
// in `why`, when one of them is no key.
std::optional<std::vector<std::string>> ParsePublicKeys(std::string_view setting, std::string* why = nullptr);

// The list of sums taken apart; none, with the reason in `why`.
std::optional<TSums> ParseSums(std::string_view text, std::string* why = nullptr);

// Whether `signatureFile` (the text of list.sums.sig) signs `sums` with one
// of `keys`.
bool SignedByOneOf(const std::vector<std::string>& keys, std::string_view sums, std::string_view signatureFile);

// The serial accepted last by the installation in `programFolder`; 0 when
// none was.
uint64_t AcceptedSerial(const std::string& programFolder);
bool KeepAcceptedSerial(const std::string& programFolder, uint64_t serial);

// The distributor's side: the three files of a publication written into
// `folder`, the folder served as "download/kuv-plus/", from every other file
// below it (dates from the files' last-write times). `serial` none: one
// more than the folder's list.sums holds (1 for the first). False with the
// reason in `why`.
struct TPublished {
    uint64_t serial = 0;
    size_t files = 0;
};
std::optional<TPublished> Publish(const std::string& folder, std::string_view keyPem, std::optional<uint64_t> serial,
                                  std::string* why = nullptr);

}  // namespace kuv::update
