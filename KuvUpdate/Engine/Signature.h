// The cryptography of a publication: SHA-256 of the files as they arrive,
// Ed25519 signatures of the list of sums (Publication.h), and, for the
// distributor's side, making a key and signing. One file per platform:
// SignaturePosix.cpp (OpenSSL 3, EVP), SignatureWin32.cpp; Signature.cpp
// holds what they share.
//
// Keys: a public key is its 32 raw bytes; a private key is kept in a PEM
// file (PKCS #8, as `openssl genpkey -algorithm ed25519` writes it).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kuv::update {

inline constexpr size_t kPublicKeyBytes = 32;
inline constexpr size_t kSignatureBytes = 64;

// False on a build that cannot check signatures: such an updater installs
// nothing.
bool SignatureCheckAvailable();

// SHA-256, fed piece by piece.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(const char* data, size_t size);
    // The digest in lower-case hex; empty when it could not be computed.
    std::string HexDigest();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Lower-case hex SHA-256 of `bytes`; of a file's content (none when it
// cannot be read).
std::string Sha256Hex(std::string_view bytes);
std::optional<std::string> FileSha256Hex(const std::string& path);

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` by
// the key whose 32 raw bytes are `publicKey`.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

// A new private key as PEM text; none when it cannot be made.
std::optional<std::string> NewPrivateKeyPem();
// The raw public key of a PEM private key; none when it is no Ed25519 key.
std::optional<std::string> PublicKeyOfPem(std::string_view pem);
// The 64-byte signature of `message` by a PEM private key.
std::optional<std::string> SignEd25519(std::string_view pem, std::string_view message);

}  // namespace kuv::update
