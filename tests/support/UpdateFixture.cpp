/*
 * Builds the publication that UpdateFixture serves: catalogue lines, a list of SHA-256 sums, and
 * its Ed25519 signature made with a key from the openssl program. ServeFile records each file's
 * content in served_, and ServeCatalogue computes the sums from served_ as it stands at that
 * moment, so files must be served before the catalogue for the sums to match them.
 */
#include "UpdateFixture.h"

#include "common/CodePage.h"
#include "KuvUpdate/Engine/Publication.h"
#include "KuvUpdate/Engine/Signature.h"
#include "common/FileUtil.h"

#include <cstdio>
#include <cstdlib>

namespace kuv::test {

bool LogHas(update::TUpdater& updater, const std::string& text) {
    for (const std::string& line : updater.Log().Lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string CatalogueDate(const update::TLocalDateTime& d) {
    char text[32];
    // Day comes first, then month, then year: kOld gives "01/06/2023 09:00:00".
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return text;
}

std::string CatalogueLine(const std::string& path, const update::TLocalDateTime& date, uint64_t size) {
    return path + "," + CatalogueDate(date) + "," + std::to_string(size);
}

// The conversion's optional result is dereferenced without a check.
update::TFileTime TimeOf(const update::TLocalDateTime& date) { return *update::LocalToFileTime(date); }

std::string Payload(size_t size, int seed) {
    std::string bytes(size, '\0');
    // The xorshift state advances once every 64 bytes, and each byte is picked from the
    // 16-character text, so the output repeats patterns and compresses well. The seed changes the
    // starting state.
    uint32_t x = 2463534242u + uint32_t(seed);
    for (size_t i = 0; i < size; ++i) {
        if (i % 64 == 0) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        bytes[i] = char("KUV-Plus update "[(x + i / 64) % 16]);
    }
    return bytes;
}

// The last 32 bytes of the DER public key are the raw Ed25519 key; base64 -w0 keeps it on one
// line. Each call writes new numbered files in the shared static folder.
TTestKey MakeTestKey() {
    static TTempDir keys;
    static int count = 0;
    TTestKey key;
    key.pemFile = keys.File("key" + std::to_string(++count) + ".pem");
    const std::string publicFile = key.pemFile + ".pub";
    const std::string make = "openssl genpkey -algorithm ed25519 -out '" + key.pemFile + "' && openssl pkey -in '" +
                             key.pemFile + "' -pubout -outform DER | tail -c 32 | base64 -w0 >'" + publicFile + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    ReadWholeFile(key.pemFile, key.pem);
    ReadWholeFile(publicFile, key.publicKey);
    return key;
}

const TTestKey& FixtureKey() {
    // The key is made on first use only, and later calls return the same key.
    static const TTestKey key = MakeTestKey();
    return key;
}

// Lines with no comma are skipped. The size comes from the line's text, not from the file's real
// length: "a.txt,01/06/2023 09:00:00,12" gives path "a.txt" and size 12, hashed together with
// files["a.txt"].
std::string SumsFor(const std::vector<std::string>& lines, const std::map<std::string, std::string>& files,
                    uint64_t serial) {
    std::string sums = "serial " + std::to_string(serial) + "\n";
    for (const std::string& line : lines) {
        const size_t first = line.find(','), last = line.rfind(',');
        if (first == std::string::npos) continue;
        const std::string path = line.substr(0, first);
        const auto size = std::strtoull(line.substr(last + 1).c_str(), nullptr, 10);
        const auto file = files.find(path);
        sums += update::Sha256Hex(file == files.end() ? "" : file->second) + " " + std::to_string(size) + " " + path +
                "\n";
    }
    return sums;
}

std::string SignatureFor(const TTestKey& key, const std::string& sums) {
    const auto signature = update::SignEd25519(key.pem, sums);
    // When signing fails, the test is marked failed and the base64 of an empty string is returned.
    EXPECT_TRUE(signature);
    return update::EncodeBase64(signature.value_or("")) + "\n";
}

UpdateFixture::UpdateFixture() {
    // Requests go straight to the local server, whatever the machine's proxy.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY"})
        unsetenv(name);
}

update::TUpdateFolders UpdateFixture::Folders() const {
    return update::FoldersOf(program.Path(), documents.Path());
}

update::TUpdateSettings UpdateFixture::Settings() const {
    update::TUpdateSettings settings;
    settings.server = server.Url();
    settings.connectTimeoutMs = 2000;
    // The short stall time-out lets stalling fault paths end a test quickly.
    settings.stallTimeoutMs = 400;
    settings.publicKeys = FixtureKey().publicKey;
    return settings;
}

void UpdateFixture::ServeCatalogue(const std::vector<std::string>& lines) {
    std::string text;
    // Each line is converted to Windows-1252 and ended with CR LF, but the sums are computed from
    // the original UTF-8 lines.
    for (const auto& line : lines) text += Utf8ToCp1252(line) + "\r\n";
    server.Serve(kCataloguePath, text);
    const std::string sums = SumsFor(lines, served_, serial);
    server.Serve(kSumsPath, sums);
    server.Serve(kSignaturePath, SignatureFor(FixtureKey(), sums));
}

void UpdateFixture::ServeFile(const std::string& serverPath, const std::string& content) {
    // The key carries no download prefix, so it matches the path as it appears in a catalogue
    // line.
    served_[serverPath] = content;
    server.Serve("/download/kuv-plus/" + serverPath, content);
}

std::string UpdateFixture::Read(const std::string& path) const {
    std::string content;
    ReadWholeFile(path, content);
    return content;
}

}  // namespace kuv::test
