// SHA-256 and Ed25519 with OpenSSL 3's EVP interface. Ed25519 signs the
// message itself (no digest step), so a signature is checked in one call
// over the whole list of sums.
#include "KuvUpdate/Engine/Signature.h"

#include "common/Text.h"

#include <openssl/evp.h>
#include <openssl/pem.h>


namespace kuv::update {

namespace {

// Deleters that let unique_ptr free the OpenSSL objects on every return path.
struct TPkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;
using TBio = std::unique_ptr<BIO, TBioFree>;

// The whole PEM is read from a memory buffer; any key type other than Ed25519 yields null, so
// PublicKeyOfPem and SignEd25519 refuse it.
TPkey ReadPem(std::string_view pem) {
    TBio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return nullptr;
    TPkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

bool SignatureCheckAvailable() { return true; }

// ok turns false at the first failed OpenSSL call; later Updates then do nothing and HexDigest
// returns empty.
struct TSha256::TState {
    TMdCtx ctx{EVP_MD_CTX_new()};
    bool ok = false;
};

TSha256::TSha256() : state_(std::make_unique<TState>()) {
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

TSha256::~TSha256() = default;

void TSha256::Update(const char* data, size_t size) {
    // Empty pieces are not passed to OpenSSL.
    if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->ctx.get(), data, size) == 1;
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) return {};
    // Once the digest is taken the context is finished, so a second HexDigest returns empty.
    state_->ok = false;
    return LowerHex(digest, length);
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // Wrong sizes fail before any key object is made.
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return false;
    TPkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    TMdCtx ctx(EVP_MD_CTX_new());
    // A null digest is passed because Ed25519 takes the message whole.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> NewPrivateKeyPem() {
    TPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    TBio bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    // The PEM text lives in the BIO, so it is copied into a string before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(size));
}

std::optional<std::string> PublicKeyOfPem(std::string_view pem) {
    TPkey key = ReadPem(pem);
    std::string raw(kPublicKeyBytes, '\0');
    // length goes in as the buffer size and comes back as the key size, which must be exactly 32.
    size_t length = raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != kPublicKeyBytes)
        return std::nullopt;
    return raw;
}

std::optional<std::string> SignEd25519(std::string_view pem, std::string_view message) {
    TPkey key = ReadPem(pem);
    TMdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
    std::string signature(kSignatureBytes, '\0');
    // The signature is accepted only when OpenSSL reports exactly 64 bytes.
    size_t length = signature.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != kSignatureBytes)
        return std::nullopt;
    return signature;
}

}  // namespace kuv::update
