// The cryptographic seam on the Windows CryptoAPI (ADVAPI32). The provider
// derives the keys itself (CryptDeriveKey), which gives the keys described
// in Crypto.h.
#include "KuvPlus/files/Crypto.h"

#include <windows.h>
#include <wincrypt.h>

namespace kuv::crypto {

namespace {

// Key container and providers of the configuration containers.
constexpr const wchar_t* kContainerKeySet = L"UBAHTT";
constexpr const wchar_t* kAesProvider = L"Microsoft Enhanced RSA and AES Cryptographic Provider";
constexpr const wchar_t* kAesProviderXp =
    L"Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";
// Key container and provider of the firmware images.
constexpr const wchar_t* kFirmwareKeySet = L"VOLKEY";
constexpr const wchar_t* kRc4Provider = L"Microsoft Enhanced Cryptographic Provider v1.0";

// Upper 16 bits: key length in bits; no other flag.
constexpr DWORD kDerive128Bits = 0x00800000;
// RC4 is fed in pieces of this size, the last one marked final.
constexpr DWORD kRc4ChunkBytes = 255;

class TProvider {
public:
    TProvider() = default;
    ~TProvider() {
        if (h_) CryptReleaseContext(h_, 0);
    }
    TProvider(const TProvider&) = delete;
    TProvider& operator=(const TProvider&) = delete;
    HCRYPTPROV* Out() { return &h_; }
    HCRYPTPROV Get() const { return h_; }

private:
    HCRYPTPROV h_ = 0;
};

class THash {
public:
    ~THash() {
        if (h_) CryptDestroyHash(h_);
    }
    HCRYPTHASH* Out() { return &h_; }
    HCRYPTHASH Get() const { return h_; }

private:
    HCRYPTHASH h_ = 0;
};

class TKey {
public:
    ~TKey() {
        if (h_) CryptDestroyKey(h_);
    }
    HCRYPTKEY* Out() { return &h_; }
    HCRYPTKEY Get() const { return h_; }

private:
    HCRYPTKEY h_ = 0;
};

// Opens the user's key set, creating it when it is missing. Another program
// of ours may create it between the look and the creation (the first run
// after installing, two programs at once): the creation then finds it there,
// and it is opened again.
bool OpenOrCreateKeySet(TProvider& prov, const wchar_t* keySet, const wchar_t* provider, DWORD type) {
    if (CryptAcquireContextW(prov.Out(), keySet, provider, type, 0)) return true;
    if (GetLastError() != DWORD(NTE_BAD_KEYSET)) return false;
    if (CryptAcquireContextW(prov.Out(), keySet, provider, type, CRYPT_NEWKEYSET)) return true;
    return GetLastError() == DWORD(NTE_EXISTS) && CryptAcquireContextW(prov.Out(), keySet, provider, type, 0);
}

// The user's "UBAHTT" key container of the AES provider, created the first
// time it is missing; the older prototype provider where the AES provider
// is not defined.
bool AcquireContainerProvider(TProvider& prov) {
    if (OpenOrCreateKeySet(prov, kContainerKeySet, kAesProvider, PROV_RSA_AES)) return true;
    return GetLastError() == DWORD(NTE_KEYSET_NOT_DEF) &&
           OpenOrCreateKeySet(prov, kContainerKeySet, kAesProviderXp, PROV_RSA_AES);
}

bool AcquireFirmwareProvider(TProvider& prov) {
    return OpenOrCreateKeySet(prov, kFirmwareKeySet, kRc4Provider, PROV_RSA_FULL);
}

bool DeriveKey(const TProvider& prov, ALG_ID algorithm, std::span<const std::uint8_t> material, TKey& key) {
    THash hash;
    return CryptCreateHash(prov.Get(), CALG_MD5, 0, 0, hash.Out()) &&
           CryptHashData(hash.Get(), material.data(), DWORD(material.size()), 0) &&
           CryptDeriveKey(prov.Get(), algorithm, hash.Get(), kDerive128Bits, key.Out());
}

}  // namespace

bool RandomBytes(std::span<std::uint8_t> out) {
    TProvider prov;
    return AcquireContainerProvider(prov) && CryptGenRandom(prov.Get(), DWORD(out.size()), out.data());
}

bool Md5(std::span<const std::uint8_t> data, TMd5Digest& digest) {
    TProvider prov;
    if (!CryptAcquireContextW(prov.Out(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
    THash hash;
    DWORD size = DWORD(digest.size());
    return CryptCreateHash(prov.Get(), CALG_MD5, 0, 0, hash.Out()) &&
           CryptHashData(hash.Get(), data.data(), DWORD(data.size()), 0) &&
           CryptGetHashParam(hash.Get(), HP_HASHVAL, digest.data(), &size, 0) && size == digest.size();
}

bool AesCipher(std::span<const std::uint8_t> keyMaterial, std::uint8_t* data, int& length,
               int capacity, bool decipher) {
    if (length < 0 || capacity < length) return false;
    TProvider prov;
    TKey key;
    if (!AcquireContainerProvider(prov) || !DeriveKey(prov, CALG_AES_128, keyMaterial, key)) return false;
    // The key's defaults are the format's: CBC, zero IV, PKCS#7 padding.
    DWORD size = DWORD(length);
    const BOOL ok = decipher ? CryptDecrypt(key.Get(), 0, TRUE, 0, data, &size)
                             : CryptEncrypt(key.Get(), 0, TRUE, 0, data, &size, DWORD(capacity));
    if (!ok) return false;
    length = int(size);
    return true;
}

bool Rc4Cipher(std::span<const std::uint8_t> keyMaterial, std::span<std::uint8_t> data) {
    TProvider prov;
    TKey key;
    if (!AcquireFirmwareProvider(prov) || !DeriveKey(prov, CALG_RC4, keyMaterial, key)) return false;
    std::size_t pos = 0;
    do {
        const std::size_t left = data.size() - pos;
        const DWORD chunk = left > kRc4ChunkBytes ? kRc4ChunkBytes : DWORD(left);
        const BOOL last = pos + chunk == data.size();
        DWORD size = chunk;
        if (!CryptDecrypt(key.Get(), 0, last, 0, data.data() + pos, &size) || size != chunk) return false;
        pos += chunk;
    } while (pos < data.size());
    return true;
}

}  // namespace kuv::crypto
