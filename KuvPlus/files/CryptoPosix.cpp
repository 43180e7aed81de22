// The cryptographic seam on OpenSSL 3 libcrypto.
#include "KuvPlus/files/Crypto.h"

#include <climits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace kuv::crypto {

namespace {

// Deleters that let unique_ptr free each OpenSSL object on every return path.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// RC4 lives in OpenSSL's "legacy" provider. It is loaded into a library
// context of its own, so that the rest of the program keeps the default
// provider set.
class TLegacyContext {
public:
    TLegacyContext() {
        ctx_ = OSSL_LIB_CTX_new();
        if (!ctx_) return;
        // Both providers go into the private context; Get reports it usable only when both loaded.
        legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
        default_ = OSSL_PROVIDER_load(ctx_, "default");
    }
    // Providers are unloaded before the context they were loaded into is freed.
    ~TLegacyContext() {
        if (default_) OSSL_PROVIDER_unload(default_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (ctx_) OSSL_LIB_CTX_free(ctx_);
    }
    TLegacyContext(const TLegacyContext&) = delete;
    TLegacyContext& operator=(const TLegacyContext&) = delete;
    OSSL_LIB_CTX* Get() const { return legacy_ && default_ ? ctx_ : nullptr; }

private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};

}  // namespace

bool RandomBytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count, so larger spans fail; an empty span succeeds without a call.
    if (out.size() > std::size_t(INT_MAX)) return false;
    return out.empty() || RAND_bytes(out.data(), int(out.size())) == 1;
}

bool Md5(std::span<const std::uint8_t> data, TMd5Digest& digest) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned int size = 0;
    // The digest length OpenSSL reports must equal the 16 bytes of TMd5Digest.
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) == 1 && size == digest.size();
}

bool AesCipher(std::span<const std::uint8_t> keyMaterial, std::uint8_t* data, int& length,
               int capacity, bool decipher) {
    if (length < 0 || capacity < length) return false;
    if (decipher && (length == 0 || length % kAesBlockBytes != 0)) return false;
    // Checked before any key work: enciphering needs room for the next multiple of 16 above
    // length, e.g. 20 needs 32 and 32 needs 48; the 64-bit product cannot overflow near INT_MAX.
    if (!decipher && (std::int64_t(length) / kAesBlockBytes + 1) * kAesBlockBytes > capacity) return false;
    TAesKey key{};
    if (!DeriveAesKey(keyMaterial, key)) return false;
    const std::uint8_t iv[kAesBlockBytes] = {};

    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    // The last argument selects the direction: 1 enciphers, 0 deciphers.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, decipher ? 0 : 1) != 1)
        return false;
    // PKCS#7 padding is the cipher context's default. In place is allowed
    // when input and output start at the same byte.
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), data, &produced, data, length) != 1) return false;
    int last = 0;
    // The final step writes the last block after what Update produced; when deciphering it checks
    // and strips the padding, failing on bad padding.
    if (EVP_CipherFinal_ex(ctx.get(), data + produced, &last) != 1) return false;
    length = produced + last;
    return true;
}

bool Rc4Cipher(std::span<const std::uint8_t> keyMaterial, std::span<std::uint8_t> data) {
    if (data.size() > std::size_t(INT_MAX)) return false;
    TMd5Digest key{};
    // Unlike AesCipher, the RC4 key is the MD5 digest itself, with no second hash.
    if (!Md5(keyMaterial, key)) return false;
    // A new library context and its providers for each call, freed on return.
    TLegacyContext lib;
    if (!lib.Get()) return false;
    std::unique_ptr<EVP_CIPHER, CipherFree> rc4(EVP_CIPHER_fetch(lib.Get(), "RC4", nullptr));
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    // Set up in three steps because RC4's key length must be set to 16 before the key itself is
    // given.
    if (!rc4 || !ctx || EVP_CipherInit_ex2(ctx.get(), rc4.get(), nullptr, nullptr, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), int(key.size())) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), nullptr, 1, nullptr) != 1)
        return false;
    int produced = 0;
    // An empty span skips Update; Final still runs.
    if (!data.empty() && EVP_CipherUpdate(ctx.get(), data.data(), &produced, data.data(), int(data.size())) != 1)
        return false;
    int last = 0;
    // Success also requires that every input byte came out.
    return EVP_CipherFinal_ex(ctx.get(), data.data() + produced, &last) == 1 &&
           std::size_t(produced + last) == data.size();
}

}  // namespace kuv::crypto
