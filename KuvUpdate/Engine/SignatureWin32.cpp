// The Windows build's publication check: SHA-256 and Ed25519 checking in
// plain C++ (Sha2.h, Ed25519.h), since Debian ships no OpenSSL for the
// Windows compilers and CryptoAPI has no Ed25519. Keys are made and lists
// signed only on the distributor's side (the Linux build), so this build's
// kuv-tool cannot make keys or publish.
#include "KuvUpdate/Engine/Signature.h"

#include "KuvUpdate/Engine/Ed25519.h"
#include "KuvUpdate/Engine/Sha2.h"
#include "common/Text.h"

namespace kuv::update {

bool SignatureCheckAvailable() { return true; }

struct TSha256::TState {
    TSha256Digest digest;
    bool done = false;
};

TSha256::TSha256() : state_(std::make_unique<TState>()) {}
TSha256::~TSha256() = default;

void TSha256::Update(const char* data, size_t size) {
    if (!state_->done) state_->digest.Update(std::string_view(data, size));
}

std::string TSha256::HexDigest() {
    if (state_->done) return {};
    state_->done = true;
    const auto digest = state_->digest.Final();
    return LowerHex(digest.data(), digest.size());
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    return Ed25519Verify(publicKey, message, signature);
}

std::optional<std::string> NewPrivateKeyPem() { return std::nullopt; }
std::optional<std::string> PublicKeyOfPem(std::string_view) { return std::nullopt; }
std::optional<std::string> SignEd25519(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace kuv::update
