// Ed25519 signature check (RFC 8032, pure Ed25519) in plain C++, for the
// builds that have no OpenSSL (the Windows build). Only checking: keys are
// made and lists signed on the distributor's side (kuv-tool update keygen
// and publish, on Linux).
#pragma once

#include <string_view>

namespace kuv::update {

// Whether `signature` (64 bytes: R, then S little-endian) is the signature
// of `message` by the public key whose 32 raw bytes are `publicKey`. A key
// or R that is no point of the curve, or an S not below the group order,
// is refused.
bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace kuv::update
