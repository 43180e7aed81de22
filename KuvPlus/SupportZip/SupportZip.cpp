/*
 * Writes the support parts as a zip archive with libzip: the archive is created in a fresh
 * temporary file beside the target, each part is added from its own buffer, closing the archive
 * writes it, and a rename then puts it over the target. Each failure becomes a text naming the
 * target path, and the temporary file is then removed.
 */
#include "KuvPlus/SupportZip/SupportZip.h"

#include "common/FileUtil.h"

#include <zip.h>

#include <filesystem>
#include <random>
#include <system_error>

namespace kuv {

namespace {

// A null text from libzip becomes a fixed phrase.
std::string ZipErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

// A name beside `path` that no other writer uses.
std::string TemporaryBeside(const std::string& path) {
    std::random_device random;
    // The suffix is a random number below one billion; the exclusive open below fails rather than
    // reuse a name that exists.
    return path + ".part-" + std::to_string(random() % 1000000000u);
}

}  // namespace

std::string WriteSupportZip(const std::string& path, const std::vector<TSupportPart>& parts) {
    const std::string temporary = TemporaryBeside(path);
    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string why = "cannot create " + path + ": " + ZipErrorText(&error);
        zip_error_fini(&error);
        return why;
    }
    std::string why;
    for (const TSupportPart& part : parts) {
        // The source reads the part's bytes in place without freeing them, and they are read only
        // when the archive is closed.
        zip_source_t* source = zip_source_buffer(archive, part.Content.data(), part.Content.size(), 0);
        if (!source || zip_file_add(archive, part.Name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source the archive did not take is freed here.
            if (source) zip_source_free(source);
            why = "cannot add " + part.Name + " to " + path + ": " + ZipErrorText(zip_get_error(archive));
            break;
        }
    }
    // The archive is written here, to the temporary file (the parts'
    // buffers are still alive).
    if (why.empty() && zip_close(archive) != 0) {
        why = "cannot write " + path + ": " + ZipErrorText(zip_get_error(archive));
        zip_discard(archive);
    } else if (!why.empty()) {
        zip_discard(archive);
    }
    std::error_code ec;
    if (why.empty()) {
        std::filesystem::rename(PathFromUtf8(temporary), PathFromUtf8(path), ec);
        if (ec) why = "cannot write " + path + ": " + ec.message();
    }
    if (!why.empty()) std::filesystem::remove(PathFromUtf8(temporary), ec);
    return why;
}

}  // namespace kuv
