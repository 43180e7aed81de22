// Published Ed25519 answers (RFC 8032, section 7.1, tests 1 and 2), for
// the tests of both builds' signature checks.
#pragma once

#include <string>
#include <vector>

namespace kuv::test {

// Converts each pair of hex digits to one byte, so "0aff" gives two bytes. A trailing odd digit is
// dropped, and a character that is not a hex digit makes std::stoi throw.
inline std::string BytesOfHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

struct TSignatureVector {
    std::string key, message, signature;  // raw bytes
};

// Each entry holds a key, a message and a signature as raw bytes; the second message is the single
// byte written as "\x72".
inline std::vector<TSignatureVector> PublishedSignatures() {
    return {{BytesOfHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
             BytesOfHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
            {BytesOfHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), "\x72",
             BytesOfHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")}};
}

}  // namespace kuv::test
