// kuv-tool as built (bin/kuv-tool beside bin/libProtoKuv.so), run as a
// child process through the shell the way a workshop script runs it: the
// one way tests run the program. POSIX only: included by the tests that
// stay Linux-only.
#pragma once

#include "TempDir.h"
#include "common/FileUtil.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kuv::test {

// `text` line by line, without the line ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What one run did: its exit code (-1 when it did not exit), its standard
// output and standard error.
struct TKuvToolRun {
    int Code = -1;
    std::string Out, Err;

    // `Out` line by line.
    std::vector<std::string> OutLines() const { return SplitLines(Out); }
};

class TKuvToolRunner {
public:
    static std::string Program() { return std::string(KUV_BIN_DIR) + "/kuv-tool"; }
    // Whether kuv-tool and the protocol library it loads are built.
    static bool Built() { return FileExists(Program()) && FileExists(std::string(KUV_BIN_DIR) + "/libProtoKuv.so"); }

    // Runs keep their output in files of `scratch`.
    explicit TKuvToolRunner(const TTempDir& scratch) : scratch_(scratch) {}

    // Ports are looked for in `ports` only: no run reaches one of the
    // machine's serial ports.
    static void UsePorts(const TTempDir& ports) { setenv("KUV_PORT_DIR", ports.Path().c_str(), 1); }
    // The user's settings live in `home`.
    static void UseHome(const TTempDir& home) {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    }

    // `kuv-tool <args>`, `args` as the shell reads them; `shellPrefix` goes
    // before the program on the same command line (a resource limit:
    // "ulimit -v 180000; ").
    TKuvToolRun Run(const std::string& args, const std::string& shellPrefix = {}) const {
        const std::string command =
            shellPrefix + Program() + " " + args + " >" + scratch_.File("stdout.txt") + " 2>" + scratch_.File("stderr.txt");
        const int status = std::system(command.c_str());
        TKuvToolRun run;
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ReadWholeFile(scratch_.File("stdout.txt"), run.Out);
        ReadWholeFile(scratch_.File("stderr.txt"), run.Err);
        return run;
    }

private:
    const TTempDir& scratch_;
};

}  // namespace kuv::test
