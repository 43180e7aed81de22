// kuv-tool firmware against the ECU simulator's boot loader: the program as
// built, run as a workshop script would; every exit code, images refused
// before anything is sent, a download cut three times that the same
// command then completes, and what goes back into a unit whose
// configuration was not read first. Images come from `kuv-tool firmware
// pack`.
#include "KuvToolRunner.h"
#include "SimulatedUnit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kuv::test {
namespace {

using ecusim::TEcuSim;
using ecusim::TSimMatch;

const std::string kSample = std::string(KUV_SOURCE_DIR) + "/samples/firmware/KuvDemo.s19";

class KuvToolFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TKuvToolRunner::Built()) GTEST_SKIP() << "build kuv-tool and ProtoKuv first";
        TKuvToolRunner::UsePorts(ports);
        TKuvToolRunner::UseHome(home);
        ASSERT_EQ(Run("firmware pack " + kSample + " " + home.File("demo.m40")), 0) << Stderr();
    }

    TEcuSim& Unit(bool inBootLoader = false, bool factoryMemoryAfterDownload = false) {
        ecusim::TEcuSimOptions options;
        options.FactoryMemoryAfterDownload = factoryMemoryAfterDownload;
        options.RestartUnresponsiveMs = 100;
        options.BootEntryMs = 100;
        options.StartInBootLoader = inBootLoader;
        options.FirmwareAfterDownload = 0x0101;
        sim = StartUnitOnPort(ports.Path(), "COM1", options);
        EXPECT_TRUE(sim->IsRunning()) << sim->LastError();
        return *sim;
    }
    // The exit code of `kuv-tool <args>`; what it wrote on standard error in Stderr().
    int Run(const std::string& args) {
        last = tool.Run(args);
        return last.Code;
    }
    std::string Stderr() const { return last.Err; }
    bool Says(const std::string& what) const { return Stderr().find(what) != std::string::npos; }

    int Writes(const TEcuSim& unit) const { return unit.RequestCount({-1, ecusim::TSimDirection::Write}); }

    TTempDir ports, home;
    TKuvToolRunner tool {home};
    TKuvToolRun last;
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
        {"firmware --port COM1 " + home.File("demo.m40") + " --config x.ini --from-history", "excludes"},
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
    // Two header lines before the records; the code on the line it belongs to.
    EXPECT_TRUE(Says("the download failed (ERR.CODE: P1012); trying again\n")) << Stderr();
    EXPECT_FALSE(unit.HasApplication());
    unit.ClearFaults();
    // Programmed; its configuration was never read, so none goes back.
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 4) << Stderr();
    EXPECT_TRUE(unit.HasApplication());
    EXPECT_TRUE(Says("no configuration was written back")) << Stderr();
}

TEST_F(KuvToolFirmwareTest, UnitThatWillNotConnectAfterwardsIsExitCodeFour) {
    TEcuSim& unit = Unit();
    unit.SetRequiredToolVersion(258);  // this unit needs a newer program, before and after
    EXPECT_EQ(Run("firmware --port COM1 --force " + home.File("demo.m40")), 4);
    EXPECT_TRUE(Says("(ERR.CODE: C08)")) << Stderr();
    EXPECT_TRUE(unit.HasApplication());
}

// A unit whose configuration cannot be read is not erased: nothing could
// write its configuration back. --force programs it, and then says that no
// configuration went back.
TEST_F(KuvToolFirmwareTest, UnitWhoseConfigurationCannotBeReadIsProgrammedOnlyWithForce) {
    TEcuSim& unit = Unit(false, /*factoryMemoryAfterDownload=*/true);
    unit.AnswerNegative(TSimMatch::Item(37, ecusim::TSimDirection::Read), 0x01, -1);  // RadarSettings
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 1);
    EXPECT_TRUE(Says("its configuration could not be read")) << Stderr();
    EXPECT_TRUE(Says("--force")) << Stderr();
    EXPECT_EQ(unit.EraseCount(), 0);
    EXPECT_EQ(Writes(unit), 0);

    EXPECT_EQ(Run("firmware --port COM1 --force " + home.File("demo.m40")), 4);
    EXPECT_EQ(unit.EraseCount(), 1);
    EXPECT_TRUE(unit.HasApplication());
    EXPECT_TRUE(Says("no configuration was written back")) << Stderr();
    EXPECT_TRUE(Says("the history holds no snapshot of the unit")) << Stderr();
}

// A unit left in its boot loader: its configuration was not read, so
// nothing goes back unless the history's newest snapshot is asked for.
TEST_F(KuvToolFirmwareTest, UnitInItsBootLoaderGetsItsNewestSnapshotBackOnlyFromHistory) {
    TEcuSim& unit = Unit(false, /*factoryMemoryAfterDownload=*/true);
    const int factory = unit.Value(55);  // AlarmCycles
    unit.SetValue(55, 0, 9);             // the installer's setting
    ASSERT_EQ(Run("read --port COM1"), 0) << Stderr();  // the history's snapshot
    unit.EnterBootLoader();
    EXPECT_EQ(Run("firmware --port COM1 --from-history " + home.File("demo.m40")), 0) << Stderr();
    EXPECT_TRUE(Says("holds its newest snapshot from the history")) << Stderr();
    EXPECT_EQ(unit.Value(55), 9);

    unit.EnterBootLoader();
    unit.ClearLog();
    EXPECT_EQ(Run("firmware --port COM1 " + home.File("demo.m40")), 4);
    EXPECT_TRUE(unit.HasApplication());
    EXPECT_EQ(Writes(unit), 0);  // the unit's parameters untouched
    EXPECT_EQ(unit.Value(55), factory);
    EXPECT_TRUE(Says("no configuration was written back")) << Stderr();
    // The line that brings the snapshot back, as printed.
    const std::string said = Stderr();
    const size_t at = said.find("kuv-tool history restore");
    ASSERT_NE(at, std::string::npos) << said;
    const std::string restore = said.substr(at + 9, said.find('\n', at) - at - 9);
    EXPECT_EQ(Run(restore), 0) << restore << ": " << Stderr();
    EXPECT_EQ(unit.Value(55), 9);
}

TEST_F(KuvToolFirmwareTest, InfoShowsTheDescriptorEveryRecordTypeAndWhetherThisProgramAcceptsTheImage) {
    ASSERT_EQ(Run("firmware pack " + kSample + " " + home.File("new.m40") + " --version 1.2"), 0) << Stderr();
    ASSERT_EQ(Run("firmware info " + home.File("demo.m40")), 0) << Stderr();
    std::string text = last.Out;
    EXPECT_NE(text.find("model: 0x60\nsub-models: 3 4 5 6 7\nversion: 1.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("records: 133 lines, S0 3, S1 129, S9 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("image: whole\nthis program: accepts the image\n"), std::string::npos) << text;

    EXPECT_EQ(Run("firmware info " + home.File("new.m40")), 2);
    text = last.Out;
    EXPECT_NE(text.find("version: 1.2: refused, this program accepts up to 1.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("this program: refuses the image: version (ERR.CODE: P09/4)\n"), std::string::npos) << text;
}

// AddressSanitizer reserves terabytes of address space for its shadow, so a
// sanitized program cannot start with its address space held low; there the
// refusal by size is checked without the limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kLowAddressSpace = "";
#else
constexpr const char* kLowAddressSpace = "ulimit -v 180000; ";
#endif

// Far larger than any image: refused from its size, without reading it, by
// a program that could not even hold it.
TEST_F(KuvToolFirmwareTest, OversizedImageIsRefusedBeforeItIsRead) {
    TEcuSim& unit = Unit();
    home.Write("big.m40", "");
    std::filesystem::resize_file(home.File("big.m40"), 200'000'000);  // sparse
    for (const std::string args : {"firmware --port COM1 ", "firmware info "}) {
        last = tool.Run(args + home.File("big.m40"), kLowAddressSpace);
        EXPECT_EQ(last.Code, 2) << args << Stderr();
        EXPECT_TRUE(Says("larger than 64 MiB (ERR.CODE: P08)")) << Stderr();
    }
    EXPECT_EQ(unit.RequestCount(), 0);
}

}  // namespace
}  // namespace kuv::test
