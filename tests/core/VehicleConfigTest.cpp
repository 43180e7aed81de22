// A vehicle choice through the data module (ApplyVehicleConfig): with no
// unit, and against the ECU simulator on a pseudo-terminal through the real
// protocol object. The library beside the program holds one configuration
// (block 1) and an empty block 2.
#include "FakeDataModule.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/CipherContainer.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "SimDataModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace kuv::test {
namespace {

using ecusim::TSimDirection;
using ecusim::TSimMatch;

// Only this many rows of table 49 reach a connected unit; the text holds six.
constexpr int kRowsOf49 = 3;  // the text's CanOptions[2]
constexpr int kRowsOf53 = 4;  // the text's CanOptions[5]

// Vehicle values of our own; rows of tables 49 and 53 beyond the text's
// limits; a parameter item's key, which a vehicle choice must not apply.
std::string VehicleText() {
    std::string text = "[Default]\r\nPAR2FR00=0011_0006_0003_0008_0000_0004_0006";
    // The row has thirty values in all: seven given, then twenty-three zeros from this loop.
    for (int i = 7; i < 30; ++i) text += "_0000";
    // The first test reads PAR28R00 back from InputTable as 0x1234, 0x55, 2, so the text's values
    // are hexadecimal.
    text += "\r\nPAR28R00=1234_0055_0002\r\nPAR2ER00=00AA_00BB_00CC_00DD_00EE_00FF_0001_0002\r\n";
    // These six rows end in 0A00 to 0A05, and VehicleTable49 shows them: its row 5, column 9 reads
    // 0x0A05. The connected test expects only kRowsOf49 of them to be written.
    for (int r = 0; r < 6; ++r) {
        const std::string n = std::to_string(r);
        text += "PAR31R0" + n + "=0101_0202_0303_0404_0505_0606_0707_0808_0909_0A0" + n + "\r\n";
    }
    // These are seven rows, of which the connected test expects only kRowsOf53 to be written.
    for (int r = 0; r < 7; ++r) {
        const std::string n = std::to_string(r);
        text += "PAR35R0" + n + "=0001_0002_0003_0004_0005_0006_0007_000" + n + "\r\n";
    }
    return text + "PAR37R00=0009\r\n";
}

class VehicleConfigTest : public SimDataModuleTest {
protected:
    void SetUp() override {
        SimDataModuleTest::SetUp();
        std::string container;
        ASSERT_TRUE(TextToContainer(VehicleText(), container));
        // Block 2 is empty: it starts where it ends.
        program.Write("Resources.dll", BuildResourcesFile("Vehicle,,0000000000000001,1\r\n", {container, ""}));
    }

    // Connects and reads every group from the unit, so memory starts as the unit's copy. A test
    // that needs the simulator's own values sets them before calling this.
    void Connect() {
        ConnectUnit();
        ASSERT_TRUE(data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    }

    // Every item as configuration text, as memory holds it.
    std::string Memory() {
        TIniText text;
        for (const auto& entry : data->Items()) entry.Item->SaveToText(&text);
        return text.ToText();
    }
    // One row of an item as its text value. It uses the same encoding as UnitRow, so the two
    // compare as strings.
    std::string MemoryRow(TKuvSerialData& item, int row) {
        TIniText text;
        item.SaveToText(&text);
        return text.ReadString("Default", item.RowKey(row));
    }
    std::string UnitRow(const TItemSpec& spec, int row) {
        const std::vector<int> values = sim->Values(spec.Code);
        // The simulator's values are flat, row after row, so row r starts at r times the column
        // count.
        return TKuvSerialData::EncodeValues(values.data() + row * spec.Columns, spec.Columns);
    }

};

TEST_F(VehicleConfigTest, WithoutAUnitTheVehicleGroupTakesTheTextAndTheCodeIsStamped) {
    const struct {
        std::string nodeCode, canCode;
    } cases[] = {
        {"0000000000001a2b", "123456789ABC1A2B"},  // lower case
        {"FFFFFFFFFFFF0C0D", "123456789ABC0C0D"},  // the unit keeps its own first twelve digits
        {"000000000000CAFE99", "123456789ABCCAFE"},
        {"0000000000001A2", "123456789ABC1A00"},   // short: the missing digits give 0
        {"00000000000012", "123456789ABC1200"},
        {"000000000000", "123456789ABC0000"},
    };
    // The stamp takes digits 13 to 16 of the node code, byte by byte. CAFE99 shows that digits
    // past the sixteenth are dropped, and 1A2 gives 1A00 rather than 1A20, because a lone digit
    // makes no byte.
    for (const auto& c : cases) {
        // Each case starts from the same state, because the previous choice changed the code,
        // block 48 and the modified flag.
        data->SetCanCodeHex("123456789ABCDEF0");
        data->VehicleBlock48->SetValue(77, 0);
        data->SetAlarmCycles(4);
        // With the flag cleared, the check below proves that the choice itself set it.
        data->ClearModified();

        EXPECT_EQ(data->ApplyVehicleConfig(1, c.nodeCode, nullptr), TVehicleApply::Loaded) << c.nodeCode;
        EXPECT_EQ(data->GetCanCodeHex(), c.canCode) << c.nodeCode;
        EXPECT_TRUE(data->IsModified()) << "a choice without a unit leaves the save button enabled";
        // The 77 set above must be gone, replaced by the item's defaults.
        EXPECT_EQ(data->VehicleBlock48->GetValues(), data->VehicleBlock48->GetDefaults()) << "not in the text";
        EXPECT_EQ(data->GetCanOption(2), kRowsOf49);
        EXPECT_EQ(data->InputTable->GetRow(0), (std::vector<int>{0x1234, 0x55, 2}));
        EXPECT_EQ(data->GetAlarmCycles(), 4) << "parameter items are untouched";
    }
    // Without a unit, no case shows a message or sends the simulator a request.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(sim->RequestCount(), 0);
}

TEST_F(VehicleConfigTest, ABlockWithoutTextChangesNothing) {
    Connect();
    data->SetAlarmCycles(4);
    const std::string before = Memory();
    sim->ClearLog();
    // Block 2 exists but is empty; 0, 3 and -1 lie outside the library's blocks.
    for (int block : {0, 2, 3, -1}) {
        EXPECT_EQ(data->ApplyVehicleConfig(block, "0000000000000001", nullptr), TVehicleApply::NoText) << block;
        EXPECT_EQ(Memory(), before) << block;
        // The flag set by SetAlarmCycles above survives, because a choice with no text leaves the
        // modified state as it was.
        EXPECT_TRUE(data->IsModified()) << block;
    }
    // With the library file gone, even block 1 has no text.
    std::remove(program.File("Resources.dll").c_str());
    EXPECT_EQ(data->ApplyVehicleConfig(1, "0000000000000001", nullptr), TVehicleApply::NoText);
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(sim->RequestCount(), 0) << "nothing is sent";
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(VehicleConfigTest, ConnectedTheVehicleGroupIsWrittenWithinTheTextsRowLimitsAndTheConfigurationEnds) {
    // These are set before Connect so that memory reads them. The stamp must then replace only the
    // last two.
    ASSERT_TRUE(sim->SetValues(46, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    Connect();
    std::map<int, std::vector<int>> factory;
    // The unit's values before the choice, item by item, for the items and rows a choice must not
    // touch.
    for (const auto& entry : data->Items()) factory[entry.Spec->Code] = sim->Values(entry.Spec->Code);
    // Clearing the log means the request counts below count only the choice.
    sim->ClearLog();

    TFakeBar bar;
    EXPECT_EQ(data->ApplyVehicleConfig(1, "000000000000c0de", &bar), TVehicleApply::Loaded);
    EXPECT_TRUE(ui.boxes.empty());
    // The unit's first six values stay as they were. The last two become C0 and DE from the node
    // code's last four digits, given here in lower case.
    EXPECT_EQ(sim->Values(46), (std::vector<int>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xC0, 0xDE}));
    for (const auto& entry : data->Items()) {
        const TItemSpec& spec = *entry.Spec;
        if (spec.Group != kGroupVehicle) {
            EXPECT_EQ(sim->Values(spec.Code), factory[spec.Code]) << spec.Name << " is not written";
            continue;
        }
        // Rows sent are the text's limits for tables 49 and 53, and every row for the other
        // vehicle items.
        const int sent = spec.Code == 49 ? kRowsOf49 : spec.Code == 53 ? kRowsOf53 : spec.Rows;
        for (int r = 0; r < spec.Rows; ++r) {
            if (r < sent) {
                EXPECT_EQ(UnitRow(spec, r), MemoryRow(*entry.Item, r)) << spec.Name << " row " << r;
            } else {
                const std::vector<int>& before = factory[spec.Code];
                const std::string unitBefore = TKuvSerialData::EncodeValues(before.data() + r * spec.Columns, spec.Columns);
                EXPECT_EQ(UnitRow(spec, r), unitBefore)
                    << spec.Name << " row " << r << " is at or above the limit: never sent";
            }
        }
    }
    // Row 5 lies past the limit of three, so the unit never received it.
    EXPECT_EQ(data->VehicleTable49->GetValue(5, 9), 0x0A05) << "memory holds the text's rows all the same";
    const auto snapshots =
        TUnitHistory(data->DataFolder).Snapshots(TUnitHistory::UnitFolderName(data->GetEcuIdText()));
    ASSERT_FALSE(snapshots.empty());
    // The latest snapshot in the unit's history must be the one taken for this choice.
    EXPECT_EQ(snapshots.back().Event, kEventVehicle) << "what the unit held before the choice is in its history";
    // Exactly one restart ends the configuration, and the unit stays connected after it.
    EXPECT_EQ(sim->RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 1) << "the configuration ended";
    EXPECT_TRUE(proto.IsConnected());
    EXPECT_FALSE(data->IsModified()) << "a choice on a connected unit leaves the save button disabled";
    // The bar must have moved and ended at its maximum.
    ASSERT_FALSE(bar.positions.empty());
    EXPECT_EQ(bar.positions.back(), bar.max);
}

TEST_F(VehicleConfigTest, AFailedVehicleWriteKeepsTheNewValuesInMemory) {
    Connect();
    // Writes of item 53 get a negative answer, so the choice fails part way through.
    sim->AnswerNegative(TSimMatch::Item(53, TSimDirection::Write), 0x01, -1);
    EXPECT_EQ(data->ApplyVehicleConfig(1, "000000000000BEEF", nullptr), TVehicleApply::WriteFailed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // The one message names the item whose write failed.
    EXPECT_NE(ui.boxes[0].text.find("D53"), std::string::npos) << ui.boxes[0].text;
    // Memory keeps the stamped code and the text's row limit even though the unit refused a write.
    EXPECT_EQ(data->GetCanCodeHex(), "000000000000BEEF");
    EXPECT_EQ(data->GetCanOption(5), kRowsOf53);
    // No restart follows a failed write.
    EXPECT_EQ(sim->RequestCount(TSimMatch::Command(ecusim::kCmdRestart)), 0);
}

}  // namespace
}  // namespace kuv::test
