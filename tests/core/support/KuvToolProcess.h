// kuv-tool as the program is built, run as a child process the way a
// workshop script runs it (KuvToolRunner.h), against a simulated unit on
// COM1 of a port folder of the test's own (SimUnit.h). POSIX only: included
// by the tests that run kuv-tool through the shell.
#pragma once

#include "KuvToolRunner.h"
#include "SimUnit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kuv::test {

class KuvToolProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TKuvToolRunner::Built()) GTEST_SKIP() << "build kuv-tool and ProtoKuv first";
        TKuvToolRunner::UseHome(home);
        StartUnitOnCom1(ports, sim);
    }

    // Runs `kuv-tool ARGS`: its exit code; its standard output and error
    // are in `out` and `err`.
    int Run(const std::string& args) {
        TKuvToolRun run = tool.Run(args);
        out = std::move(run.Out);
        err = std::move(run.Err);
        return run.Code;
    }

    // `out` line by line.
    std::vector<std::string> OutLines() const { return SplitLines(out); }

    TTempDir ports, home;
    TKuvToolRunner tool {home};
    std::unique_ptr<ecusim::TEcuSim> sim;
    std::string out, err;
};

}  // namespace kuv::test
