// The unattended load "KUV-Plus COMn file.c40" run as a real process against
// the ECU simulator, with no display: exit codes, what reaches the unit, and
// that no box ever waits for a person.
#include "ItemCode.h"
#include "KuvPlus/files/CipherContainer.h"
#include "SimulatedUnit.h"
#include "TempDir.h"
#include "common/FileUtil.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TSimMatch;

const std::string kProgram = std::string(KUV_BIN_DIR) + "/KUV-Plus";

class UnattendedLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ecusim::TEcuSimOptions options;
        options.RestartUnresponsiveMs = 100;
        sim = StartUnitOnPort(ports.Path(), "COM3", options);
        ASSERT_TRUE(sim->IsRunning()) << sim->LastError();
        // A configuration as a workshop would keep it: the factory values
        // with a name and one changed parameter.
        TIniText text(sample);
        std::string name;
        for (const char c : std::string("Fleet")) name += (name.empty() ? "" : "_") + Hex(uint8_t(c));
        for (int i = 5; i < 20; ++i) name += "_0000";
        text.WriteString("Default", "PAR2DR00", name);
        text.WriteString("Default", "PAR37R00", "0004");
        ASSERT_TRUE(SaveCipherFile(text.ToText(), home.File("fleet.c40")));
    }

    static std::string Hex(uint8_t v) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", v);
        return b;
    }

    // Runs the program with a closed standard input and no display; returns
    // its exit code (-1 when it did not end by itself within the limit).
    int Run(const std::string& args) {
        const std::string command = "cd " + home.Path() + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM" +
                                    " HOME=" + home.Path() + " XDG_CONFIG_HOME=" + home.Path() +
                                    " KUV_PORT_DIR=" + ports.Path() + " timeout 60 " + kProgram + " " + args +
                                    " </dev/null >" + home.File("out.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code == 124 ? -1 : code;
    }

    TTempDir ports, home;
    std::unique_ptr<TEcuSim> sim;
    std::string sample =
        "[Default]\r\nPAR1FR00=0F9F_0000_0000_0000_0000\r\nPAR21R00=0064\r\nPAR37R00=0001\r\n";
};

TEST_F(UnattendedLoadTest, LoadsTheFileIntoTheUnitAndEndsTheConfiguration) {
    ASSERT_EQ(Run("COM3 " + home.File("fleet.c40")), 0);
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 4);
    EXPECT_EQ(sim->Value(ItemCode("ConfigName"), 0), 'F');
    EXPECT_EQ(sim->Value(ItemCode("ConfigName"), 4), 't');
    EXPECT_EQ(sim->RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1);
    EXPECT_FALSE(sim->IsConnected()) << "the program disconnects before it ends";
}

TEST_F(UnattendedLoadTest, PortWithoutNumberTriesEveryPort) {
    EXPECT_EQ(Run("COMx " + home.File("fleet.c40")), 0);
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 4);
}

TEST_F(UnattendedLoadTest, OneParameterConnectsAndEndsWithCodeOne) {
    EXPECT_EQ(Run("COM3"), 1);
    EXPECT_GE(sim->RequestCount(TSimMatch::Command(ecusim::kCmdConnect)), 1);
    EXPECT_EQ(sim->RequestCount(TSimMatch::Item(ItemCode("AlarmCycles"), ecusim::TSimDirection::Write)), 0);
}

TEST_F(UnattendedLoadTest, NoUnitOnThePortEndsWithCodeOne) {
    EXPECT_EQ(Run("COM5 " + home.File("fleet.c40")), 1);
}

TEST_F(UnattendedLoadTest, CorruptFileEndsWithCodeTwoAndWritesNothing) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(home.File("fleet.c40"), bytes));
    bytes.resize(bytes.size() - 5);  // cut inside its last cipher block
    ASSERT_TRUE(WriteWholeFileAtomic(home.File("corrupt.c40"), bytes));
    sim->ClearLog();
    EXPECT_EQ(Run("COM3 " + home.File("corrupt.c40")), 2);
    EXPECT_EQ(sim->RequestCount(TSimMatch(-1, ecusim::TSimDirection::Write)), 0);
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 1);
}

TEST_F(UnattendedLoadTest, FailedWriteEndsWithCodeThreeWithoutWaiting) {
    sim->AnswerNegative(TSimMatch::Item(ItemCode("AlarmCycles"), ecusim::TSimDirection::Write), 0x01, -1);
    EXPECT_EQ(Run("COM3 " + home.File("fleet.c40")), 3);
    std::string out;
    ReadWholeFile(home.File("out.txt"), out);
    EXPECT_NE(out.find("(ERR.CODE: D55)"), std::string::npos) << out;
}

}  // namespace
}  // namespace kuv::test
