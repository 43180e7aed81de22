#include "UpdateFixture.h"

#include "common/CodePage.h"
#include "common/FileUtil.h"

#include <cstdio>
#include <cstdlib>

namespace kuv::test {

std::string CatalogueDate(const update::TLocalDateTime& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return text;
}

std::string CatalogueLine(const std::string& path, const update::TLocalDateTime& date, uint64_t size) {
    return path + "," + CatalogueDate(date) + "," + std::to_string(size);
}

update::TFileTime TimeOf(const update::TLocalDateTime& date) { return *update::LocalToFileTime(date); }

std::string Payload(size_t size, int seed) {
    std::string bytes(size, '\0');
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

UpdateFixture::UpdateFixture() {
    // Requests go straight to the local server, whatever the machine's proxy.
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "HTTP_PROXY"}) unsetenv(name);
}

update::TUpdateFolders UpdateFixture::Folders() const {
    return update::FoldersOf(program.Path(), documents.Path());
}

update::TUpdateSettings UpdateFixture::Settings() const {
    update::TUpdateSettings settings;
    settings.server = server.Url();
    settings.connectTimeoutMs = 2000;
    settings.stallTimeoutMs = 400;
    return settings;
}

void UpdateFixture::ServeCatalogue(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += Utf8ToCp1252(line) + "\r\n";
    server.Serve(kCataloguePath, text);
}

void UpdateFixture::ServeFile(const std::string& serverPath, const std::string& content) {
    server.Serve("/download/kuv-plus/" + serverPath, content);
}

std::string UpdateFixture::Read(const std::string& path) const {
    std::string content;
    ReadWholeFile(path, content);
    return content;
}

}  // namespace kuv::test
