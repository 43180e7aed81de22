// The Windows build has no Ed25519: Debian ships no OpenSSL for the
// Windows compilers and CryptoAPI has no Ed25519. This build therefore
// cannot check a publication's signature, and its updater installs nothing
// (the search stops with the reason); kuv-tool cannot make keys or publish.
#include "KuvUpdate/Engine/Signature.h"

namespace kuv::update {

bool SignatureCheckAvailable() { return false; }

struct TSha256::TState {};

TSha256::TSha256() : state_(std::make_unique<TState>()) {}
TSha256::~TSha256() = default;
void TSha256::Update(const char*, size_t) {}
std::string TSha256::HexDigest() { return {}; }

std::string Sha256Hex(std::string_view) { return {}; }
std::optional<std::string> FileSha256Hex(const std::string&) { return std::nullopt; }
bool VerifyEd25519(std::string_view, std::string_view, std::string_view) { return false; }
std::optional<std::string> NewPrivateKeyPem() { return std::nullopt; }
std::optional<std::string> PublicKeyOfPem(std::string_view) { return std::nullopt; }
std::optional<std::string> SignEd25519(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace kuv::update
