// kuv-tool as built (bin/kuv-tool beside bin/libProtoKuv.so), run as a child
// process the way a workshop script runs it: the ports of the test's own
// folder, a home folder of the test's, standard error kept there. For the
// tests that stay Linux-only.
#pragma once

#include "TempDir.h"
#include "common/FileUtil.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace kuv::test {

class TKuvToolProcess {
public:
    static std::string Program() { return std::string(KUV_BIN_DIR) + "/kuv-tool"; }
    static bool Built() { return FileExists(Program()) && FileExists(std::string(KUV_BIN_DIR) + "/libProtoKuv.so"); }

    // Points the environment of the runs at `ports` and `home`.
    TKuvToolProcess(const TTempDir& ports, const TTempDir& home) : home_(home) {
        setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    }
    // The exit code of `kuv-tool <args>`; -1 when it did not exit.
    int Run(const std::string& args) const {
        const int status = std::system((Program() + " " + args + " 2>" + home_.File("stderr.txt")).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Stderr() const { return home_.Read("stderr.txt"); }

private:
    const TTempDir& home_;
};

}  // namespace kuv::test
