// kuv-tool param against the ECU simulator: the program as built
// (bin/kuv-tool with bin/libProtoKuv.so) run as a workshop script would,
// setting and showing the parameter editor's controls.
#include "ItemCode.h"
#include "KuvToolProcess.h"

#include <algorithm>
#include <sstream>

namespace kuv::test {
namespace {

using ecusim::TSimDirection;
using ecusim::TSimMatch;


// Counts come from the simulator's request log, which accumulates across runs until ClearLog is
// called.
class KuvToolParamTest : public KuvToolProcess {
protected:
    // Write requests matched with item code -1 as given; the tests use the count to show that
    // nothing was written.
    int Writes() const { return sim->RequestCount({-1, TSimDirection::Write}); }
    int Restarts() const { return sim->RequestCount(TSimMatch::Command(ecusim::kCmdRestart)); }
};

TEST_F(KuvToolParamTest, SetConfirmsAsTheEditorDoesAndGetShowsTheValues) {
    // The output's state list and time exist only once its function is
    // "stato" and the state "temporiz.": earlier values of the same command
    // make later controls usable.
    ASSERT_EQ(Run("param set --port COM1 EditNumCicliAll=300 ComboRadarSens=2 CheckEnableInsChPorte=1 "
                  "ComboInstTypeOut2=6 ComboInstStatoOut2=1 EditInstTempoOut2=2.04"),
              0)
        << err;
    // Each control is printed with the value the unit now holds: 300 is held to 10, and 2.04 is
    // printed as 2.
    EXPECT_EQ(OutLines(), (std::vector<std::string>{"EditNumCicliAll=10", "ComboRadarSens=2",
                                                     "CheckEnableInsChPorte=1", "ComboInstTypeOut2=6",
                                                     "ComboInstStatoOut2=1", "EditInstTempoOut2=2"}));
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 10) << "held to the edit's limits";
    EXPECT_EQ(sim->Value(ItemCode("RadarSettings"), 1), 2);
    const int timeUnitMs = sim->Value(33);
    // Guards the division below.
    ASSERT_GT(timeUnitMs, 0);
    // Row 2 of the table is output 2: column 0 holds its function and column 3 its time.
    EXPECT_EQ(sim->Cell(ItemCode("OutputTable"), 2, 0), 1) << "the function \"stato\"";
    // The stored cell counts time units: 2.04 s becomes 2.0 s, that is 2000 ms, so a unit of 100
    // ms would give 20.
    EXPECT_EQ(sim->Cell(ItemCode("OutputTable"), 2, 3), 2000 / timeUnitMs) << "2.04 s rounded to the step 0.1";
    EXPECT_EQ(Restarts(), 1) << "the unit keeps the changes";

    // Otherwise the set's restart and writes would still be counted.
    sim->ClearLog();
    // Values come back in the order the names are given, not in page order.
    ASSERT_EQ(Run("param get --port COM1 EditInstTempoOut2 EditNumCicliAll ComboRadarSens"), 0) << err;
    EXPECT_EQ(OutLines(), (std::vector<std::string>{"EditInstTempoOut2=2", "EditNumCicliAll=10", "ComboRadarSens=2"}));
    EXPECT_EQ(Restarts(), 0) << "showing restarts nothing";
    EXPECT_EQ(Writes(), 0) << "nor writes anything";
}

TEST_F(KuvToolParamTest, GetWithoutNamesShowsEveryControlOfTheUnitInPageOrder) {
    // Sub-model 3 hides IN2 and the engine block page, as checked below.
    sim->SetValue(ItemCode("EcuSubModel"), 0, 3);
    sim->SetValue(ItemCode("RadarSettings"), 1, 15);
    ASSERT_EQ(Run("param get --port COM1"), 0) << err;
    const std::vector<std::string> lines = OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ComboEcuStatus=1");
    // rfind(x, 0) == 0 is a starts-with test.
    EXPECT_EQ(lines.back().rfind("EditEventCnt18=", 0), 0u) << "the counters last";
    // The = after the prefix keeps the prefix from matching a longer name that starts with it.
    auto has = [&](const std::string& prefix) {
        for (const std::string& line : lines)
            if (line.rfind(prefix + "=", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("ComboInstTypeIn0"));
    EXPECT_FALSE(has("ComboInstTypeIn1")) << "IN2 is not shown for sub-model 3";
    EXPECT_FALSE(has("CheckEnableAutoInsBM")) << "nor the engine block page";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ComboRadarSens=-1"), lines.end()) << "15 matches no item";
    EXPECT_EQ(Writes(), 0);
}

// Refused command lines and units: the exit code, and the unit untouched.
struct TExitCase {
    const char* what;
    const char* args;
    int exitCode;
};

class KuvToolParamExitTest : public KuvToolParamTest, public ::testing::WithParamInterface<TExitCase> {};

TEST_P(KuvToolParamExitTest, RefusesWithoutTouchingTheUnit) {
    const TExitCase& c = GetParam();
    sim->SetValue(ItemCode("EcuSubModel"), 0, 3);
    sim->SetValue(ItemCode("RadarSettings"), 0, 0);  // radar off: its sensitivity is not usable
    // Exit 1 where no unit answers on COM2, and 2 for a command line refused before any write.
    EXPECT_EQ(Run(std::string("param ") + c.args), c.exitCode) << err;
    EXPECT_FALSE(err.empty());
    // Refusals print nothing on standard output; the reason goes to standard error.
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Restarts(), 0);
}

// The empty prefix leaves the names to what; googletest wants them unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , KuvToolParamExitTest,
    ::testing::Values(TExitCase{"NoUnit", "get --port COM2", 1},
                      TExitCase{"NoUnitToSet", "set --port COM2 CheckRadarEnable=1", 1},
                      TExitCase{"UnknownControl", "get --port COM1 EditNothing", 2},
                      TExitCase{"HiddenForTheSubModel", "get --port COM1 ComboInstTypeIn1", 2},
                      TExitCase{"SetHidden", "set --port COM1 CheckRadarEnable=1 CheckEnableAccel=1", 2},
                      TExitCase{"SetDisabled", "set --port COM1 ComboRadarSens=1", 2},
                      TExitCase{"NotACheck", "set --port COM1 CheckRadarEnable=2", 2},
                      TExitCase{"NotAnItem", "set --port COM1 ComboRadarSens=3", 2},
                      TExitCase{"NoSelection", "set --port COM1 ComboRadarDaysOff=-1", 2},
                      TExitCase{"NotANumber", "set --port COM1 EditNumCicliAll=5,5", 2},
                      TExitCase{"Counter", "set --port COM1 EditEventCnt0=0", 2},
                      TExitCase{"NoValue", "set --port COM1 EditNumCicliAll", 2},
                      TExitCase{"NothingToSet", "set --port COM1", 2}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST_F(KuvToolParamTest, StopsAtAFailedWriteOrEndWithExit3) {
    // Writes to RadarSettings get a negative answer.
    sim->AnswerNegative(TSimMatch::Item(ItemCode("RadarSettings"), TSimDirection::Write), 0x01, -1);
    // Exit 3: the run stops at that failure, so the third control is never set.
    EXPECT_EQ(Run("param set --port COM1 EditNumCicliAll=4 ComboRadarSens=2 CheckEnableInsChPorte=1"), 3);
    EXPECT_NE(err.find("ComboRadarSens=2"), std::string::npos) << err;
    EXPECT_EQ(OutLines(), (std::vector<std::string>{"EditNumCicliAll=4", "ComboRadarSens=1"}))
        << "the list shows what the items hold";
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 4);
    EXPECT_EQ(Restarts(), 0) << "the configuration is not ended";

    // With the negative answer removed, the second run fails only at the restart: the value is
    // written and the exit code is still 3.
    sim->ClearFaults();
    sim->AnswerNegative(TSimMatch::Command(ecusim::kCmdRestart), 0x01, -1);
    EXPECT_EQ(Run("param set --port COM1 EditNumCicliAll=6"), 3);
    EXPECT_EQ(sim->Value(ItemCode("AlarmCycles")), 6);
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace kuv::test
