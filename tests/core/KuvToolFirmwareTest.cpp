// kuv-tool firmware against the ECU simulator's boot loader: the program as
// built, run as a workshop script would; every exit code, images refused
// before anything is sent, and a download cut three times that the same
// command then completes. Images come from `kuv-tool firmware pack`.
#include "KuvToolRunner.h"
#include "common/FileUtil.h"
#include "tools/ecusim/EcuSim.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TSimMatch;

const std::string kSample = std::string(KUV_SOURCE_DIR) + "/samples/firmware/KuvDemo.s19";

class KuvToolFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TKuvToolProcess::Built()) GTEST_SKIP() << "build kuv-tool and ProtoKuv first";
        ASSERT_EQ(Run("firmware pack " + kSample + " " + home.File("demo.m40")), 0) << Stderr();
    }

    TEcuSim& Unit(bool inBootLoader = false) {
        ecusim::TEcuSimOptions options;
        options.PortDir = ports.Path();
        options.PortName = "COM1";
        options.RestartUnresponsiveMs = 100;
        options.BootEntryMs = 100;
        options.StartInBootLoader = inBootLoader;
        options.FirmwareAfterDownload = 0x0101;
        sim = std::make_unique<TEcuSim>(options);
        EXPECT_TRUE(sim->Start()) << sim->LastError();
        return *sim;
    }
    int Run(const std::string& args) { return tool.Run(args); }
    std::string Stderr() const { return tool.Stderr(); }
    bool Says(const std::string& what) const { return Stderr().find(what) != std::string::npos; }

    TTempDir ports, home;
    TKuvToolProcess tool {ports, home};
    std::unique_ptr<TEcuSim> sim;
};

TEST_F(KuvToolFirmwareTest, ProgramsTheUnitAndWritesTheGivenConfigurationBack) {
    TEcuSim& unit = Unit();
    home.Write("config.ini", "[Default]\r\nPAR37R00=0009\r\n");  // AlarmCycles
    ASSERT_EQ(Run("firmware --port COM1 " + home.File("demo.m40") + " --config " + home.File("config.ini")), 0)
        << Stderr();
    EXPECT_TRUE(unit.HasApplication());
    EXPECT_FALSE(unit.IsInBootLoader());
    EXPECT_EQ(unit.EraseCount(), 1);
    EXPECT_EQ(unit.FirmwareImage().size(), 4105u);  // the sample's program bytes
    EXPECT_EQ(unit.Value(55), 9);
    EXPECT_TRUE(Says("programming")) << Stderr();
}

TEST_F(KuvToolFirmwareTest, RefusedImagesAndUsageSendNothing) {
    TEcuSim& unit = Unit();
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(home.File("demo.m40"), bytes));
    home.Write("cut.m40", bytes.substr(0, bytes.size() - 100));
    std::string corrupt = bytes;
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x10);
    home.Write("corrupt.m40", corrupt);
    home.Write("short.m40", bytes.substr(0, 100));
    ASSERT_EQ(Run("firmware pack " + kSample + " " + home.File("seven.m40") + " --submodels 7"), 0) << Stderr();
    const struct {
        std::string args, says;
    } cases[] = {
        {"firmware --port COM1 " + home.File("cut.m40"), "(ERR.CODE: P08)"},
        {"firmware --port COM1 " + home.File("corrupt.m40"), "(ERR.CODE: P08)"},
        {"firmware --port COM1 " + home.File("short.m40"), "(ERR.CODE: P08)"},
        {"firmware " + home.File("demo.m40"), "--port is required"},
        {"firmware --port COM1", "FILE is required"},
        {"firmware --port COM1 " + home.File("seven.m40"), "(ERR.CODE: P09/3)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 2) << c.args;
        EXPECT_TRUE(Says(c.says)) << c.args << ": " << Stderr();
    }
    EXPECT_EQ(unit.EraseCount(), 0);
    EXPECT_EQ(unit.RequestCount(TSimMatch::Item(ecusim::kCodeRunState, ecusim::TSimDirection::Write)), 0);
    EXPECT_FALSE(unit.IsInBootLoader());
}

TEST_F(KuvToolFirmwareTest, NoUnitIsExitCodeOne) {
    EXPECT_EQ(Run("firmware --port COM2 " + home.File("demo.m40")), 1);
    EXPECT_TRUE(Says("(ERR.CODE: P01)")) << Stderr();
}

TEST_F(KuvToolFirmwareTest, DownloadFailingThreeTimesIsExitCodeThreeAndTheSameCommandCompletesIt) {
    TEcuSim& unit = Unit(/*inBootLoader=*/true);
    unit.AnswerNegative(TSimMatch::Record(10), ecusim::kBootNak, -1);
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 3);
    EXPECT_TRUE(Says("boot loader")) << Stderr();
    EXPECT_TRUE(Says("(ERR.CODE: P1012)")) << Stderr();  // two header lines before the records
    EXPECT_FALSE(unit.HasApplication());
    unit.ClearFaults();
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 0) << Stderr();
    EXPECT_TRUE(unit.HasApplication());
}

TEST_F(KuvToolFirmwareTest, UnitThatWillNotConnectAfterwardsIsExitCodeFour) {
    TEcuSim& unit = Unit();
    unit.SetRequiredToolVersion(258);  // this unit needs a newer program, before and after
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 4);
    EXPECT_TRUE(Says("(ERR.CODE: C08)")) << Stderr();
    EXPECT_TRUE(unit.HasApplication());
}

TEST_F(KuvToolFirmwareTest, InfoShowsTheDescriptorAndWhetherTheImageIsWhole) {
    const std::string out = home.File("info.txt");
    ASSERT_EQ(std::system((TKuvToolProcess::Program() + " firmware info " + home.File("demo.m40") + " >" + out).c_str()), 0);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(out, text));
    EXPECT_NE(text.find("model: 0x60\nsub-models: 3 4 5 6 7\nversion: 1.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("image: whole"), std::string::npos) << text;
}

}  // namespace
}  // namespace kuv::test
