// Ed25519 checking, written for clarity over speed: one list of sums is
// checked per search. Field elements mod p = 2^255 - 19 are sixteen signed
// 16-bit limbs (value = sum limb[i] * 2^(16 i)), so that every product fits
// in 64 bits on 32-bit builds too; points are in extended coordinates
// (X : Y : Z : T), x = X/Z, y = Y/Z, x*y = T/Z, with the complete addition
// of RFC 8032 (it also doubles). Nothing here is secret, so nothing needs
// to run in constant time. The curve's constants are computed, not typed.
#include "KuvUpdate/Engine/Ed25519.h"

#include "KuvUpdate/Engine/Sha2.h"

#include <array>
#include <cstdint>

namespace kuv::update {

namespace {

using TFe = std::array<int64_t, 16>;
using TBytes = std::array<uint8_t, 32>;

// p, p - 2, (p - 5) / 8 and (p - 1) / 4, little-endian.
constexpr TBytes Repeat(uint8_t low, uint8_t high) {
    TBytes b{};
    for (auto& x : b) x = 0xFF;
    b[0] = low;
    b[31] = high;
    return b;
}
constexpr TBytes kP = Repeat(0xED, 0x7F);
constexpr TBytes kPMinus2 = Repeat(0xEB, 0x7F);
constexpr TBytes kPMinus5Over8 = Repeat(0xFD, 0x0F);
constexpr TBytes kPMinus1Over4 = Repeat(0xFB, 0x1F);

// The order of the base point, L = 2^252 + 27742317777372353535851937790883648493.
constexpr uint64_t kOrder[4] = {0x5812631A5CF5D3EDull, 0x14DEF9DEA2F79CD6ull, 0, 0x1000000000000000ull};

TFe Small(int64_t v) {
    TFe r{};
    r[0] = v & 0xFFFF;
    r[1] = v >> 16;
    return r;
}

// Brings limbs 1..15 into [0, 2^16), folding the carry out of the top limb
// back into limb 0 (2^256 = 38 mod p).
void Carry(TFe& a) {
    for (size_t i = 0; i < 16; ++i) {
        const int64_t c = a[i] >> 16;  // floor: an arithmetic shift
        a[i] -= c * 65536;
        if (i < 15) a[i + 1] += c;
        else a[0] += 38 * c;
    }
}

TFe Add(const TFe& a, const TFe& b) {
    TFe r;
    for (size_t i = 0; i < 16; ++i) r[i] = a[i] + b[i];
    return r;
}

TFe Sub(const TFe& a, const TFe& b) {
    TFe r;
    for (size_t i = 0; i < 16; ++i) r[i] = a[i] - b[i];
    return r;
}

TFe Mul(const TFe& a, const TFe& b) {
    int64_t t[31] = {};
    for (size_t i = 0; i < 16; ++i)
        for (size_t j = 0; j < 16; ++j) t[i + j] += a[i] * b[j];
    for (size_t i = 0; i < 15; ++i) t[i] += 38 * t[i + 16];
    TFe r;
    for (size_t i = 0; i < 16; ++i) r[i] = t[i];
    Carry(r);
    Carry(r);
    return r;
}

TFe Square(const TFe& a) { return Mul(a, a); }

TFe Pow(const TFe& a, const TBytes& exponent) {
    TFe r = Small(1);
    for (size_t bit = 256; bit-- > 0;) {
        r = Square(r);
        if ((exponent[bit / 8] >> (bit % 8)) & 1) r = Mul(r, a);
    }
    return r;
}

TFe Invert(const TFe& a) { return Pow(a, kPMinus2); }

// The canonical 32 bytes of `a` (below p).
TBytes Pack(TFe a) {
    for (bool normal = false; !normal;) {
        Carry(a);
        normal = true;
        for (int64_t limb : a) normal = normal && limb >= 0 && limb < 65536;
    }
    // Now 0 <= a < 2^256 = 2p + 38: at most two subtractions of p.
    for (int k = 0; k < 2; ++k) {
        TFe m;
        int64_t borrow = 0;
        for (size_t i = 0; i < 16; ++i) {
            const int64_t limb = int64_t(kP[2 * i]) | int64_t(kP[2 * i + 1]) << 8;
            m[i] = a[i] - limb - borrow;
            borrow = m[i] < 0 ? 1 : 0;
            m[i] += borrow * 65536;
        }
        if (!borrow) a = m;
    }
    TBytes out;
    for (size_t i = 0; i < 16; ++i) {
        out[2 * i] = uint8_t(a[i] & 0xFF);
        out[2 * i + 1] = uint8_t(a[i] >> 8);
    }
    return out;
}

// The element of the low 255 bits of `b`.
TFe Unpack(const TBytes& b) {
    TFe r;
    for (size_t i = 0; i < 16; ++i) r[i] = int64_t(b[2 * i]) | int64_t(b[2 * i + 1]) << 8;
    r[15] &= 0x7FFF;
    return r;
}

bool Equal(const TFe& a, const TFe& b) { return Pack(a) == Pack(b); }
bool IsOdd(const TFe& a) { return Pack(a)[0] & 1; }
TFe Negate(const TFe& a) { return Sub(TFe{}, a); }

struct TPoint {
    TFe X, Y, Z, T;
};

struct TCurve {
    TFe d, d2, sqrtMinus1;
    TPoint base;
};

TPoint Sum(const TPoint& p, const TPoint& q, const TCurve& c) {
    const TFe a = Mul(Sub(p.Y, p.X), Sub(q.Y, q.X));
    const TFe b = Mul(Add(p.Y, p.X), Add(q.Y, q.X));
    const TFe cc = Mul(Mul(p.T, q.T), c.d2);
    const TFe dd = Mul(Add(p.Z, p.Z), q.Z);
    const TFe e = Sub(b, a), f = Sub(dd, cc), g = Add(dd, cc), h = Add(b, a);
    return {Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

// [scalar] p, scalar little-endian.
TPoint Times(const TPoint& p, const TBytes& scalar, const TCurve& c) {
    TPoint q{Small(0), Small(1), Small(1), Small(0)};
    for (size_t bit = 256; bit-- > 0;) {
        q = Sum(q, q, c);
        if ((scalar[bit / 8] >> (bit % 8)) & 1) q = Sum(q, p, c);
    }
    return q;
}

TBytes Encode(const TPoint& p) {
    const TFe zi = Invert(p.Z);
    TBytes out = Pack(Mul(p.Y, zi));
    out[31] |= uint8_t(IsOdd(Mul(p.X, zi)) << 7);
    return out;
}

// The point of an encoding (RFC 8032, 5.1.3); false when there is none or
// the encoding is not canonical.
bool Decode(const TBytes& bytes, const TCurve& c, TPoint& point) {
    const TFe y = Unpack(bytes);
    TBytes low = bytes;
    low[31] &= 0x7F;
    if (Pack(y) != low) return false;  // y >= p
    const bool xOdd = bytes[31] >> 7;
    const TFe y2 = Square(y);
    const TFe u = Sub(y2, Small(1));
    const TFe v = Add(Mul(c.d, y2), Small(1));
    const TFe v3 = Mul(Square(v), v);
    const TFe v7 = Mul(Square(v3), v);
    TFe x = Mul(Mul(u, v3), Pow(Mul(u, v7), kPMinus5Over8));
    const TFe vx2 = Mul(v, Square(x));
    if (!Equal(vx2, u)) {
        if (!Equal(vx2, Negate(u))) return false;
        x = Mul(x, c.sqrtMinus1);
    }
    if (Equal(x, Small(0)) && xOdd) return false;
    if (IsOdd(x) != xOdd) x = Negate(x);
    point = {x, y, Small(1), Mul(x, y)};
    return true;
}

const TCurve& Curve() {
    static const TCurve curve = [] {
        TCurve c;
        c.d = Mul(Negate(Small(121665)), Invert(Small(121666)));
        c.d2 = Add(c.d, c.d);
        c.sqrtMinus1 = Pow(Small(2), kPMinus1Over4);
        // The base point: y = 4/5, x even.
        const TBytes y = Pack(Mul(Small(4), Invert(Small(5))));
        Decode(y, c, c.base);
        return c;
    }();
    return curve;
}

// `digest` (64 bytes little-endian) mod L, bit by bit from the top.
TBytes ReduceModOrder(const std::array<uint8_t, 64>& digest) {
    uint64_t r[4] = {};
    for (size_t bit = 512; bit-- > 0;) {
        // r = 2 r + bit; r < L < 2^253 keeps this below 2^254.
        for (size_t i = 3; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 63;
        r[0] = r[0] << 1 | ((digest[bit / 8] >> (bit % 8)) & 1);
        bool atLeast = true;
        for (size_t i = 4; i-- > 0;)
            if (r[i] != kOrder[i]) {
                atLeast = r[i] > kOrder[i];
                break;
            }
        if (atLeast) {
            uint64_t borrow = 0;
            for (size_t i = 0; i < 4; ++i) {
                const uint64_t sub = kOrder[i] + borrow;
                const uint64_t next = (sub < borrow) || (r[i] < sub) ? 1 : 0;
                r[i] -= sub;
                borrow = next;
            }
        }
    }
    TBytes out;
    for (size_t i = 0; i < 32; ++i) out[i] = uint8_t(r[i / 8] >> (8 * (i % 8)));
    return out;
}

bool BelowOrder(const TBytes& s) {
    for (size_t i = 32; i-- > 0;) {
        const uint8_t l = uint8_t(kOrder[i / 8] >> (8 * (i % 8)));
        if (s[i] != l) return s[i] < l;
    }
    return false;
}

TBytes BytesOf(std::string_view text) {
    TBytes b;
    for (size_t i = 0; i < 32; ++i) b[i] = uint8_t(text[i]);
    return b;
}

}  // namespace

bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const TCurve& c = Curve();
    const TBytes r = BytesOf(signature.substr(0, 32));
    const TBytes s = BytesOf(signature.substr(32));
    if (!BelowOrder(s)) return false;
    TPoint a;
    if (!Decode(BytesOf(publicKey), c, a)) return false;

    // h = SHA-512(R || A || message) mod L; the signature holds when
    // [S]B - [h]A encodes as R.
    TSha512Digest hash;
    hash.Update(signature.substr(0, 32));
    hash.Update(publicKey);
    hash.Update(message);
    const TBytes h = ReduceModOrder(hash.Final());
    const TPoint minusA{Negate(a.X), a.Y, a.Z, Negate(a.T)};
    return Encode(Sum(Times(c.base, s, c), Times(minusA, h, c), c)) == r;
}

}  // namespace kuv::update
