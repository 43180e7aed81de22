// A fresh folder under the system's temporary folder, removed at the end.
#pragma once

#include <filesystem>
#include <string>

namespace kuv::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    // The content of File(name); empty when there is none.
    std::string Read(const std::string& name) const;
    // Runs a shell command line in the folder; false on a non-zero exit.
    bool Shell(const std::string& command) const;

private:
    std::string path_;
};

}  // namespace kuv::test
