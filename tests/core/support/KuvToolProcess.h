// kuv-tool as the program is built (bin/kuv-tool with bin/libProtoKuv.so),
// run as a child process the way a workshop script runs it, against a
// simulated unit on COM1 of a port folder of the test's own. POSIX only:
// included by the tests that run kuv-tool through the shell.
#pragma once

#include "SimUnit.h"
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kuv::test {

class KuvToolProcess : public ::testing::Test {
protected:
    inline static const std::string kTool = std::string(KUV_BIN_DIR) + "/kuv-tool";

    void SetUp() override {
        if (!FileExists(kTool) || !FileExists(std::string(KUV_BIN_DIR) + "/libProtoKuv.so"))
            GTEST_SKIP() << "build kuv-tool and ProtoKuv first";
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        StartUnitOnCom1(ports, sim);
    }

    // Runs `kuv-tool ARGS`: its exit code; its standard output and error
    // are in `out` and `err`.
    int Run(const std::string& args) {
        const std::string command =
            kTool + " " + args + " >" + home.File("stdout.txt") + " 2>" + home.File("stderr.txt");
        const int status = std::system(command.c_str());
        out.clear();
        err.clear();
        ReadWholeFile(home.File("stdout.txt"), out);
        ReadWholeFile(home.File("stderr.txt"), err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // `out` line by line.
    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TTempDir ports, home;
    std::unique_ptr<ecusim::TEcuSim> sim;
    std::string out, err;
};

}  // namespace kuv::test
