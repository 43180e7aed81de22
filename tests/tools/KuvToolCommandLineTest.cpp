// kuv-tool's command line, run as the built program: help and version on
// standard output, usage errors on standard error with exit code 2, and a
// file argument given by position or by name reaching the command alike.
#include "KuvToolRunner.h"
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kuv::test {
namespace {

using TRun = TKuvToolRun;

// Each test runs the built kuv-tool against its own temporary folder.
class KuvToolCommandLineTest : public ::testing::Test {
protected:
    // Ports are looked for in the test's own (empty) folder: no command line
    // here may reach one of the machine's serial ports.
    void SetUp() override { TKuvToolRunner::UsePorts(dir); }
    // Run passes the argument text through to the runner.
    TRun Run(const std::string& args) const { return tool.Run(args); }

    // dir is declared before tool, so it is built first and tool can be given it.
    TTempDir dir;
    TKuvToolRunner tool {dir};
};

// Each command has to appear in the help as a line starting with two spaces, its name and a space.
TEST_F(KuvToolCommandLineTest, HelpListsEveryCommandOnStandardOutput) {
    const TRun run = Run("--help");
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(run.Out.find("Usage: kuv-tool"), std::string::npos) << run.Out;
    for (const char* command : {"scan", "identify", "read", "write", "config", "languages", "resources"})
        EXPECT_NE(run.Out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
}

// Each command's help names its usage line and one of its options.
TEST_F(KuvToolCommandLineTest, EachCommandHasItsOwnHelp) {
    const struct {
        const char* args;
        const char* usage;
        const char* option;
    } cases[] = {
        {"read --help", "Usage: kuv-tool read", "--port COMn"},
        {"write -h", "Usage: kuv-tool write", "--file FILE"},
        {"config encode --help", "Usage: kuv-tool config encode", "--out FILE"},
        {"languages dump --help", "Usage: kuv-tool languages dump", "INDEX"},
        {"resources apply --help", "Usage: kuv-tool resources apply", "--file FILE"},
    };
    // Help exits with 0 and writes nothing to standard error.
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Code, 0) << c.args;
        EXPECT_EQ(run.Err, "") << c.args;
        EXPECT_NE(run.Out.find(c.usage), std::string::npos) << c.args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.option), std::string::npos) << c.args << "\n" << run.Out;
    }
}

TEST_F(KuvToolCommandLineTest, VersionIsTheProjectVersion) {
    const TRun run = Run("--version");
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out, std::string("kuv-tool ") + KUV_VERSION + "\n");
}

// Every usage error is expected to exit with 2, print nothing on standard output, and point to
// --help on standard error.
TEST_F(KuvToolCommandLineTest, RefusedCommandLinesExitWithTwoAndSayWhy) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"", "kuv-tool: a command is required"},
        {"frobnicate", "kuv-tool: unknown command frobnicate"},
        {"--frobnicate", "kuv-tool: unknown option --frobnicate"},
        {"config frobnicate", "kuv-tool config: unknown command frobnicate"},
        {"read", "kuv-tool read: --port is required"},
        {"read --port COM1 --frobnicate", "--frobnicate"},
        {"identify --port COM0", "COM0 is not a port name"},
        {"write --port COM1", "FILE is required"},
        {"write --port COM1 a.ini b.ini", "b.ini"},
        {"languages dump Languages.dll first", "first is not a table number"},
        {"resources apply --port COM1", "PATH is required"},
    };
    // Each message is matched as a substring, so only the part that names the cause is listed.
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Code, 2) << c.args;
        EXPECT_EQ(run.Out, "") << c.args;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
        EXPECT_NE(run.Err.find("--help\" for the usage"), std::string::npos) << c.args << "\n" << run.Err;
    }
}

// Encode takes --out and --file by name, decode its file by position, and the round trip returns
// the text exactly, CRLF endings included.
TEST_F(KuvToolCommandLineTest, FilesGivenByPositionOrByNameAreTheSame) {
    std::string text = "[Default]\r\n";
    // Sixty lines, PAR10R00 up to PAR69R00, all set to 0001.
    for (int code = 0; code < 60; ++code) text += "PAR" + std::to_string(code + 10) + "R00=0001\r\n";
    dir.Write("unit.ini", text);
    ASSERT_EQ(Run("config encode --out " + dir.File("unit.c40") + " --file " + dir.File("unit.ini")).Code, 0);
    TRun run = Run("config decode " + dir.File("unit.c40"));
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out, text);

    // The second file holds a UTF-8 character outside ASCII, to show it survives the round trip.
    dir.Write("first.ini", "[Main]\r\nTitle=Ciao\r\n");
    dir.Write("second.ini", "[Main]\r\nTitle=Caf\xC3\xA9\r\n");
    ASSERT_EQ(Run("languages build --out " + dir.File("lang.dll") + " " + dir.File("first.ini") + " " +
                  dir.File("second.ini"))
                  .Code,
              0);
    // The dump of table 1 returns the second file, so tables are numbered from 0.
    run = Run("languages dump --file " + dir.File("lang.dll") + " 1");
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out, "[Main]\r\nTitle=Caf\xC3\xA9\r\n");
    // A table number past the end is a failure of the command, exit 1, not a usage error.
    EXPECT_EQ(Run("languages dump " + dir.File("lang.dll") + " 2").Code, 1) << "no such table";
}

// A pseudo-terminal of the test's own, linked as `link`, that the test
// holds as another program would: open and locked.
class THeldTerminal {
public:
    // The terminal counts as held only if opening, granting, unlocking, locking and linking all
    // succeed; the link is made only once the lock is held.
    explicit THeldTerminal(const std::string& link) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // Any failure here leaves held_ false; the test asserts on Held().
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string name = ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
        // LOCK_NB makes the lock fail at once rather than wait, and the link is made only once it
        // holds.
        if (slave_ >= 0 && flock(slave_, LOCK_EX | LOCK_NB) == 0) held_ = symlink(name.c_str(), link.c_str()) == 0;
    }
    // The master is closed last, so the slave stays valid while it is held.
    ~THeldTerminal() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Held() const { return held_; }

private:
    int master_ = -1, slave_ = -1;
    bool held_ = false;
};

// Why a port does not open reaches the installer: missing and held by
// another program read differently.
TEST_F(KuvToolCommandLineTest, PortThatDoesNotOpenIsExplained) {
    // COM2 is held and locked, COM1 does not exist, so each reads as its own reason.
    const THeldTerminal held(dir.File("COM2"));
    ASSERT_TRUE(held.Held());
    const struct {
        const char* args;
        const char* reason;
    } cases[] = {
        {"identify --port COM1", "COM1 cannot be opened: "},
        {"identify --port COM1", "/COM1: no such port (No such file or directory)"},
        {"identify --port COM2", "/COM2: in use by another program (Device or resource busy)"},
        {"read --port COM2", "COM2: " },
        {"read --port COM2", "/COM2: in use by another program"},
    };
    // A port that will not open is a failure of the command, exit 1.
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Code, 1) << c.args;
        EXPECT_NE(run.Err.find(c.reason), std::string::npos) << c.args << "\n" << run.Err;
    }
}

}  // namespace
}  // namespace kuv::test
