/*
 * Makes a folder with a random name under the system temp folder, retrying when the name is taken,
 * and removes the whole tree on destruction. Write, Read and Shell all act relative to that
 * folder.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace kuv::test {

TTempDir::TTempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("kuvtest-" + std::to_string(rd()));
        // create_directory returns false when the name already exists, which sends the loop round
        // for another random number.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            break;
        }
    }
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

void TTempDir::Write(const std::string& name, const std::string& content) const {
    // The parent folders are created, so a name such as "a/b.txt" works.
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream(File(name), std::ios::binary) << content;
}

std::string TTempDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    // A file that does not exist leaves the stream failed, which yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

bool TTempDir::Shell(const std::string& command) const {
    // The command runs only if the cd into the quoted folder path succeeds.
    return std::system(("cd '" + path_ + "' && " + command).c_str()) == 0;
}

}  // namespace kuv::test
