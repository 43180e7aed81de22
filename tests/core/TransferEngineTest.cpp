// The transfer engine over the fake protocol object: what each pass moves,
// progress counting, the D-coded failures with their Yes/No choice, and the
// end-of-configuration step.
#include "FakeDataModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace kuv::test {
namespace {

using TOp = TFakeProto::TOp;

// The tests compare box texts against these exactly, including the space before each "\n". A
// failing item adds "\n(ERR.CODE: D<code>)", so a read failure at item 32 shows kLoadDataError +
// "\n(ERR.CODE: D32)". The connection and end-of-configuration messages are shown without a code.
const std::string kLoadDataError = "Error in loading data from ECU. \nIf you want retry press YES.";
const std::string kSaveDataError = "Error in saving data to ECU. \nIf you want retry press YES.";
const std::string kConnectionError = "Error in connection with the ECU. \nIf you want retry press YES.";
const std::string kEndConfigError = "Error in ending download configuration. \nIf you want retry press YES.";

// Each test gets a fresh fake module. m.proto.calls records every protocol call as a line of text,
// and bar records each progress position it is given.
class TransferEngineTest : public ::testing::Test {
protected:
    // Every test starts with the fake unit connected. A test that wants an offline pass sets
    // connected back to false itself. TextPassWhileConnectedEndsTheConfiguration depends on this
    // default.
    void SetUp() override { m.proto.connected = true; }
    // Calls that are exactly `line`.
    int Exact(const std::string& line) {
        // Equality, not a prefix, so Exact("Connect") does not count "Disconnect" or
        // "SuspendAutoDisconnect".
        return int(std::count(m.proto.calls.begin(), m.proto.calls.end(), line));
    }
    std::vector<std::string> CallsFor(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& c : m.proto.calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    TFakeDataModule m;
    TFakeBar bar;
};

TEST_F(TransferEngineTest, ReadPassTakesTheUnitsValuesAndCountsEveryByte) {
    m.proto.memory[31] = {1, 2, 3, 4, 5};
    m.proto.memory[55] = {7};
    std::vector<int> table42(20);
    // The values run from 100 to 119. With four columns per row, row 4 holds elements 16 to 19,
    // which are 116 to 119, as checked below.
    std::iota(table42.begin(), table42.end(), 100);
    m.proto.memory[42] = table42;
    // Taken before the pass, so only the steps of this pass are counted.
    const int eventsBefore = m.ui.pendingEventCalls;

    ASSERT_TRUE(m->TransferItems(FromEcu, kGroupsAll, &bar, nullptr));
    EXPECT_EQ(m->SystemOptions->GetValues(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m->GetAlarmCycles(), 7);
    EXPECT_EQ(m->VehicleTable42->GetRow(4), (std::vector<int>{116, 117, 118, 119}));
    EXPECT_EQ(bar.max, 3668);
    EXPECT_EQ(bar.positions.front(), 0);
    EXPECT_EQ(bar.positions.back(), 3668);
    EXPECT_EQ(m->ProgressPos, 3668);
    // one step per item, and one per row of the three row-wise tables
    EXPECT_EQ(m.ui.pendingEventCalls - eventsBefore, 30 + 20 + 60 + 252);
    EXPECT_TRUE(m.ui.boxes.empty());
    // Only write passes and text passes send the restart command; a read pass leaves the
    // configuration open.
    EXPECT_FALSE(m.proto.Called("ExecuteCommand 18 len 1")) << "reading ends no configuration";
}

TEST_F(TransferEngineTest, RowLimitsComeFromCanOptionsAndUnreadRowsStillCount) {
    std::vector<int> can(30, 0);
    // Only the low byte counts: 0x103 gives 3 rows. The other CanOptions stay 0, which leaves
    // table 51 at its full 60 rows.
    can[2] = 0x103;  // low byte 3 rows of table 49
    m.proto.memory[47] = can;
    ASSERT_TRUE(m->TransferItems(FromEcu, kGroupsAll, &bar, nullptr));
    EXPECT_EQ(CallsFor("ReadItemIndexed 49").size(), 3u);
    EXPECT_EQ(CallsFor("ReadItemIndexed 51").size(), 60u);
    EXPECT_TRUE(CallsFor("ReadItemIndexed 53").empty()) << "CanOptions[5] = 0: no row of table 53";
    // The bar moves by the table's full size even though no row of table 53 was read.
    EXPECT_EQ(bar.positions.back(), 3668) << "table 53 still advances the bar by 2016 bytes";
    // bar positions inside table 53: 252 steps of 8 bytes
    const auto first53 = std::find(bar.positions.begin(), bar.positions.end(), 1579 + 8);
    // Table 53 starts at position 1579. The first row's step lands on 1579 + 8, and the 252nd step
    // lands on 1579 + 2016 = 3595.
    ASSERT_NE(first53, bar.positions.end());
    EXPECT_EQ(*(first53 + 251), 1579 + 2016);
}

TEST_F(TransferEngineTest, RowsAboveTheLimitKeepTheirDefaultsWhenRead) {
    std::vector<int> can(30, 0);
    // With CanOptions[5] = 2, only rows 0 and 1 of table 53 are read. Row 2 keeps its default even
    // though the unit holds 0x11 everywhere.
    can[5] = 2;
    m.proto.memory[47] = can;
    m.proto.memory[53] = std::vector<int>(252 * 8, 0x11);
    // A null bar is allowed; the pass runs without progress output.
    ASSERT_TRUE(m->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_EQ(m->VehicleTable53->GetRow(1), std::vector<int>(8, 0x11));
    EXPECT_EQ(m->VehicleTable53->GetRow(2), (std::vector<int>{255, 255, 255, 255, 255, 0, 0, 0}));
}

TEST_F(TransferEngineTest, WritePassSkipsReadOnlyItemsAndRowsAtOrAboveTheLimit) {
    // This edit is the cause of the four WriteItemRow 53 calls checked below. Table 49's two rows
    // come from the CanOptions values already in memory.
    m->CanOptions->SetValue(4, 5);  // offline edit before connecting: 4 rows of table 53
    m.proto.connected = true;
    ASSERT_TRUE(m->TransferItems(ToEcu, kGroupsAll, &bar, nullptr));
    // None of these codes is written during a kGroupsAll pass, neither as an array nor as a single
    // value.
    for (int code : {3, 15, 25, 26, 27}) {
        const std::string c = std::to_string(code);
        EXPECT_EQ(Exact("WriteItemArray " + c), 0) << code;
        EXPECT_TRUE(CallsFor("WriteItem " + c + "=").empty()) << code;
    }
    EXPECT_EQ(CallsFor("WriteItemRow 49").size(), 2u);
    EXPECT_EQ(CallsFor("WriteItemRow 51").size(), 60u);
    EXPECT_EQ(CallsFor("WriteItemRow 53").size(), 4u);
    EXPECT_EQ(CallsFor("WriteItemRow 42").size(), 5u);
    EXPECT_EQ(m.proto.memory[33], std::vector<int>{100});
    EXPECT_EQ(bar.positions.back(), 3668);
    // and the configuration ends: restart, reconnect, ready value read
    const auto& calls = m.proto.calls;
    // Command 18, which is 0x12, is the restart. Nothing but the reconnection sequence may follow
    // it, so it comes after every item write.
    const auto restart = std::find(calls.begin(), calls.end(), "ExecuteCommand 18 len 1");
    ASSERT_NE(restart, calls.end());
    EXPECT_EQ(std::vector<std::string>(restart + 1, calls.end()),
              (std::vector<std::string>{"Disconnect", "SuspendAutoDisconnect", "Connect", "ReadItem 2",
                                        "ResumeAutoDisconnect"}));
    EXPECT_TRUE(m.proto.connected);
}

TEST_F(TransferEngineTest, RetainedBlocksAreWrittenOnlyWithTheRetainedGroup) {
    // kGroupsEverything adds the retained group, so 25 and 26 are written. Item 27 stays unwritten
    // even then.
    ASSERT_TRUE(m->TransferItems(ToEcu, kGroupsEverything, nullptr, nullptr));
    EXPECT_EQ(Exact("WriteItemArray 25"), 1);
    EXPECT_EQ(Exact("WriteItemArray 26"), 1);
    EXPECT_EQ(Exact("WriteItemArray 27"), 0);
}

TEST_F(TransferEngineTest, VehicleGroupPassTouchesOnlyVehicleItems) {
    TIniText text;
    text.WriteString("Default", "PAR2FR00", "0000_0006_0002_0008");  // CanOptions
    // The 0x50 here would give 80 if it were applied. The value stays at 100 because this
    // parameter-group key is outside kGroupVehicle.
    text.WriteString("Default", "PAR21R00", "0050");                 // OutputTimeUnit: parameter group
    m.proto.connected = false;
    ASSERT_TRUE(m->TransferItems(FromText, kGroupVehicle, nullptr, &text));
    EXPECT_EQ(m->GetCanOption(3), 8);
    EXPECT_EQ(m->GetOutputTimeUnit(), 100);
    EXPECT_TRUE(m.proto.calls.empty()) << "a text pass does not connect";
}

TEST_F(TransferEngineTest, TextRoundTripKeepsEveryValue) {
    m->SetConfigName("Golf VII");
    // Row 19 is 0x13 in hex, so this cell goes to key PAR31R13 as its tenth field, BEEF.
    m->VehicleTable49->SetValue(0xBEEF, 19, 9);
    TIniText text;
    m.proto.connected = false;
    ASSERT_TRUE(m->TransferItems(ToText, kGroupsAll, nullptr, &text));
    // Writing the configuration out to text counts as saving, so the modified flag is cleared.
    EXPECT_FALSE(m->IsModified());
    EXPECT_FALSE(text.ValueExists("Default", "PAR03R00")) << "read-only items stay out of the text";
    EXPECT_EQ(text.ReadString("Default", "PAR31R13"), "FFFF_FFFF_0000_0000_FFFF_0000_FFFF_FFFF_0000_BEEF");
    // A text pass with a null text loads the defaults, which puts the name back to KuvStandard.
    ASSERT_TRUE(m->TransferItems(FromText, kGroupsAll, nullptr, nullptr));
    EXPECT_EQ(m->GetConfigName(), "KuvStandard");
    ASSERT_TRUE(m->TransferItems(FromText, kGroupsAll, nullptr, &text));
    EXPECT_EQ(m->GetConfigName(), "Golf VII");
    // Only the low 16 bits are compared, which is the width the text field carries.
    EXPECT_EQ(m->VehicleTable49->GetValue(19, 9) & 0xFFFF, 0xBEEF);
    EXPECT_TRUE(m.ui.boxes.empty());
}

TEST_F(TransferEngineTest, TextPassWhileConnectedEndsTheConfiguration) {
    TIniText text;
    // The connection left by SetUp makes even a text pass send the restart. The single Connect
    // shows the pass itself opened no connection.
    ASSERT_TRUE(m->TransferItems(ToText, kGroupsAll, nullptr, &text));
    EXPECT_TRUE(m.proto.Called("ExecuteCommand 18 len 1"));
    EXPECT_EQ(Exact("Connect"), 1) << "only the reconnection after the restart";
}

TEST_F(TransferEngineTest, FailedReadShowsItsCodeAndNoGivesUp) {
    // The read of item 32 fails with a checksum error. With no answer queued, the box is taken as
    // No.
    m.proto.Fail(TOp::Read, 32, efChecksum);
    m->SetModified();
    EXPECT_FALSE(m->TransferItems(FromEcu, kGroupsAll, &bar, nullptr));
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, kLoadDataError + "\n(ERR.CODE: D32)");
    EXPECT_EQ(m.ui.boxes[0].buttons, TMsgButtons::YesNo);
    EXPECT_EQ(m.ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(m.ui.boxes[0].caption, "KUV-Plus");
    // Item 33 comes after 32, so the pass stopped at 32.
    EXPECT_EQ(Exact("ReadItem 33"), 0) << "the pass stops at the failing item";
    // A failed pass leaves the modified flag as it was.
    EXPECT_TRUE(m->IsModified());
}

TEST_F(TransferEngineTest, NoAfterAFailedWriteLeavesLaterItemsUnwrittenAndModifiedSet) {
    m.proto.Fail(TOp::Write, 38, efNoAnswer);
    // The setter sends its own write of item 55. Item 55 comes after 38, so the pass never writes
    // it again.
    m->SetAlarmCycles(3);
    m.ui.answers = {TMsgResult::No};
    EXPECT_FALSE(m->TransferItems(ToEcu, kGroupsAll, nullptr, nullptr));
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, kSaveDataError + "\n(ERR.CODE: D38)");
    EXPECT_EQ(Exact("WriteItemArray 37"), 1);
    EXPECT_EQ(Exact("WriteItemArray 39"), 0);
    EXPECT_EQ(CallsFor("WriteItem 55=").size(), 1u) << "only the setter's own write";
    EXPECT_FALSE(m.proto.Called("ExecuteCommand 18 len 1"));
    EXPECT_TRUE(m->IsModified());
}

TEST_F(TransferEngineTest, YesRepeatsTheWholePassFromTheConnection) {
    // The last argument lets the read fail once, so the pass repeated after Yes succeeds.
    m.proto.Fail(TOp::Read, 61, efNoAnswer, 1);
    m.ui.answers = {TMsgResult::Yes};
    EXPECT_TRUE(m->TransferItems(FromEcu, kGroupsAll, &bar, nullptr));
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, kLoadDataError + "\n(ERR.CODE: D61)");
    // Yes starts over from the connection. That gives two Connects, and the bar starts at 0 a
    // second time.
    EXPECT_EQ(Exact("Connect"), 2);
    EXPECT_EQ(Exact("ReadItem 3"), 2) << "every item again, from the first";
    EXPECT_EQ(std::count(bar.positions.begin(), bar.positions.end(), 0), 2);
    EXPECT_EQ(bar.positions.back(), 3668);
}

TEST_F(TransferEngineTest, ConnectionFailureHasNoCode) {
    // The connection fails before any item or progress call is made.
    m.proto.connectDefault = false;
    EXPECT_FALSE(m->TransferItems(ToEcu, kGroupsAll, &bar, nullptr));
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, kConnectionError);
    EXPECT_TRUE(m.proto.ItemCalls().empty());
    EXPECT_TRUE(bar.positions.empty());
}

TEST_F(TransferEngineTest, RefusedTableCompletesTheReadPassWithItsDefaults) {
    m.proto.memory[42] = std::vector<int>(20, 9);
    // The refused read is not treated as a failure. The table keeps its defaults and is marked
    // unavailable.
    m.proto.Refuse(TOp::Read, 42);
    EXPECT_TRUE(m->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_TRUE(m.ui.boxes.empty());
    EXPECT_EQ(m->VehicleTable42->GetRow(0), (std::vector<int>{32, 0, 0, 0}));
    EXPECT_FALSE(m->VehicleTable42->IsAvailable());
    // Cleared so the next check sees only the write pass.
    m.proto.calls.clear();
    EXPECT_TRUE(m->TransferItems(ToEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_TRUE(CallsFor("WriteItemRow 42").empty()) << "an unavailable item is not written";
}

TEST_F(TransferEngineTest, FailedEndOfConfigurationOffersTheWholePassAgain) {
    // Every end-of-configuration command fails. Yes repeats the whole write pass, so item 31 is
    // written twice, and No then ends the pass.
    m.proto.executeResult = false;
    m.ui.answers = {TMsgResult::Yes, TMsgResult::No};
    EXPECT_FALSE(m->TransferItems(ToEcu, kGroupsAll, nullptr, nullptr));
    ASSERT_EQ(m.ui.boxes.size(), 2u);
    EXPECT_EQ(m.ui.boxes[0].text, kEndConfigError);
    EXPECT_EQ(Exact("WriteItemArray 31"), 2);
}

TEST_F(TransferEngineTest, EndOfConfigurationReadyOnTheThirdAttempt) {
    // The first two ready reads give 0, so three connections are needed. Time is counted on the
    // fake clock: 200 ms at the start plus 200 ms for each of the two not-ready attempts, 600 ms
    // in all.
    m.proto.runStates = {0x00, 0x00};
    EXPECT_TRUE(m->FinishConfiguration());
    EXPECT_EQ(Exact("Connect"), 3);
    EXPECT_EQ(m.clock.NowMs(), 200 + 2 * 200);
    EXPECT_EQ(m.proto.calls.back(), "ResumeAutoDisconnect");
}

TEST_F(TransferEngineTest, EndOfConfigurationGivesUpAfterTenSeconds) {
    m.proto.connectDefault = false;
    EXPECT_FALSE(m->FinishConfiguration());
    // A silent unit is asked again 200 ms after each attempt's answer
    // time-out (1200 ms) for seven seconds, then every 200 ms.
    EXPECT_EQ(Exact("Connect"), 6 + 9);
    // The attempts stop within one 200 ms step after the 10 s limit, which is measured from the
    // first 200 ms wait.
    EXPECT_GE(m.clock.NowMs(), 200 + 10000);
    EXPECT_LT(m.clock.NowMs(), 200 + 10000 + 200);
    // Auto-disconnect is suspended once for the whole wait and resumed as the very last call.
    EXPECT_EQ(CallsFor("SuspendAutoDisconnect").size(), 1u);
    EXPECT_EQ(m.proto.calls.back(), "ResumeAutoDisconnect");
}

TEST_F(TransferEngineTest, EndOfConfigurationWhileOfflineDoesNothing) {
    m.proto.connected = false;
    // With no unit connected there is nothing to restart. That counts as success and makes no
    // call.
    EXPECT_TRUE(m->FinishConfiguration());
    EXPECT_TRUE(m.proto.calls.empty());
}

TEST_F(TransferEngineTest, CompletedPassClearsModifiedAndKeepsProgressMax) {
    m->SetModified();
    // A text pass that completes clears the modified flag. ProgressMax keeps the full total of
    // 3668.
    ASSERT_TRUE(m->TransferItems(FromText, kGroupVehicle, nullptr, nullptr));
    EXPECT_FALSE(m->IsModified());
    EXPECT_EQ(m->ProgressMax, 3668);
}

}  // namespace
}  // namespace kuv::test
