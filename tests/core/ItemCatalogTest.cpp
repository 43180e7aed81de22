// The data module's items after start-up, and its typed accessors.
#include "FakeDataModule.h"
#include "KuvPlus/IoData/ItemCatalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace kuv::test {
namespace {

using TOp = TFakeProto::TOp;

// Codes must rise strictly from entry to entry, which also makes them distinct. Each entry's
// defaults fill exactly Rows * Columns cells, and the byte sizes add up to 3668, the same figure
// the module reports as ProgressMax after start-up.
TEST(ItemCatalog, ThirtyThreeItemsOfDistinctCodesAndBytesSummingTo3668) {
    const auto& catalog = ItemCatalog();
    ASSERT_EQ(catalog.size(), 33u);
    int total = 0;
    for (size_t i = 0; i < catalog.size(); ++i) {
        const TItemSpec& spec = catalog[i];
        EXPECT_EQ(spec.Defaults.size(), size_t(spec.Rows * spec.Columns)) << spec.Name;
        if (i) {
            EXPECT_LT(catalog[i - 1].Code, spec.Code) << spec.Name;
        }
        total += spec.ByteSize();
    }
    EXPECT_EQ(total, 3668);
}

class DataModuleTest : public ::testing::Test {
protected:
    // The fake module carries a fake protocol (proto) and a fake UI (ui) that records message
    // boxes; proto starts disconnected, so tests that need traffic set connected themselves.
    TFakeDataModule m;
};

// With no unit connected, start-up fills each item from the catalogue's defaults, with no protocol
// calls, no message boxes and no modified flag.
TEST_F(DataModuleTest, StartUpGivesFactoryDefaultsWithoutTraffic) {
    TStreamDati& d = *m;
    EXPECT_EQ(d.ProgressMax, 3668);
    EXPECT_FALSE(d.IsModified());
    EXPECT_EQ(d.GetEcuIdText(), "0000 0000000000");
    EXPECT_EQ(d.GetConfigName(), "KuvStandard");
    EXPECT_EQ(d.GetCanCodeHex(), "0000000000000000");
    EXPECT_EQ(d.GetSubModel(), 5);
    EXPECT_TRUE(d.TestSystemOption0(0x0001));
    EXPECT_EQ(d.RetainedBlockB->GetValues(), std::vector<int>(210, 255));
    EXPECT_EQ(d.GetOutputValue(2, 1), 1504);
    EXPECT_EQ(d.GetInputValue(8, 1), 100);
    EXPECT_EQ(d.VehicleTable42->GetRow(3), (std::vector<int>{766, 1023, 0, 0}));
    EXPECT_EQ(d.VehicleTable49->GetRow(19), (std::vector<int>{65535, 65535, 0, 0, 65535, 0, 65535, 65535, 0, 0}));
    EXPECT_EQ(d.VehicleTable53->GetRow(251), (std::vector<int>{255, 255, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(d.GetCanOption(19), 150);
    EXPECT_EQ(d.GetAlarmCycles(), 1);
    EXPECT_EQ(d.GetTransponderValue(0), 15);
    EXPECT_EQ(d.VehicleBlock61->GetValue(7), 800);
    EXPECT_EQ(d.EventCounters->GetElementWidth(), 2);
    EXPECT_TRUE(m.proto.ItemCalls().empty());
    EXPECT_TRUE(m.ui.boxes.empty());
    // The items are in catalogue order and typed as their entries say.
    ASSERT_EQ(d.Items().size(), 33u);
    // Index 24 holds the 252 by 8 table of one-byte cells: 252 * 8 = 2016 bytes.
    EXPECT_EQ(d.Items()[24].Item, d.VehicleTable53);
    EXPECT_EQ(d.Items()[24].Item->GetByteSize(), 2016);
}

// One accessor setter on a connected unit: the value it leaves, the
// request it sends.
struct TSetterCase {
    // Becomes the test's name suffix, so it must be a valid identifier and unique among the cases.
    const char* name;
    // Calls one setter of the module under test.
    std::function<void(TStreamDati&)> set;
    // Reads the value back after the setter, through a getter or through the item itself.
    std::function<int(TStreamDati&)> get;
    int expected;
    // The exact call the fake protocol records: item code, index and value in decimal.
    const char* request;
};

class AccessorSetterTest : public DataModuleTest, public ::testing::WithParamInterface<TSetterCase> {};

// Each setter keeps only the bits its item holds and sends that cut value: 0x12345 becomes 0x2345
// = 9029 for a 16-bit output cell, 0x105 becomes 5 for the 8-bit alarm cycles, and 300 becomes 300
// - 256 = 44 for an engine block value.
TEST_P(AccessorSetterTest, CutsValueSendsItAndSetsModified) {
    const TSetterCase& c = GetParam();
    m.proto.connected = true;
    c.set(*m);
    EXPECT_EQ(c.get(*m), c.expected);
    EXPECT_EQ(m.proto.ItemCalls(), std::vector<std::string>{c.request});
    EXPECT_TRUE(m->IsModified());
    EXPECT_TRUE(m.ui.boxes.empty());
}

using S = TStreamDati;
// The last argument names each instance after its name field. Bit setters set or clear the mask in
// the stored word: 0x0F9F | 0x8000 = 0x8F9F = 36767, while clearing 0x0020, already clear in
// 0x0F9F = 3999, still sends 3999 and still marks the module modified.
INSTANTIATE_TEST_SUITE_P(
    Accessors, AccessorSetterTest,
    ::testing::Values(
        TSetterCase{"BitAlreadyClearStaysAndStillModifies", [](S& d) { d.SetSystemOption0(0x0020, false); },
                    [](S& d) { return d.SystemOptions->GetValue(0); }, 0x0F9F, "WriteItemElement 31[0]=3999"},
        TSetterCase{"SystemOption0On", [](S& d) { d.SetSystemOption0(0x8000, true); },
                    [](S& d) { return d.SystemOptions->GetValue(0); }, 0x8F9F, "WriteItemElement 31[0]=36767"},
        TSetterCase{"SystemOption1On", [](S& d) { d.SetSystemOption1(0x0100, true); },
                    [](S& d) { return d.SystemOptions->GetValue(1); }, 0x0100, "WriteItemElement 31[1]=256"},
        TSetterCase{"OutputFlagOn", [](S& d) { d.SetOutputFlag(1, 0x02, true); },
                    [](S& d) { return d.GetOutputValue(1, 4); }, 18, "WriteItemCell 32[1][4]=18"},
        TSetterCase{"OutputValueLow16", [](S& d) { d.SetOutputValue(0, 1, 0x12345); },
                    [](S& d) { return d.GetOutputValue(0, 1); }, 0x2345, "WriteItemCell 32[0][1]=9029"},
        TSetterCase{"PreAlarmLow16", [](S& d) { d.SetPreAlarmTime(1, 0x10005); },
                    [](S& d) { return d.GetPreAlarmTime(1); }, 5, "WriteItemElement 34[1]=5"},
        TSetterCase{"BlinkerBitOff", [](S& d) { d.SetBlinkerBit(0x01, false); },
                    [](S& d) { return d.BlinkerSettings->GetValue(0); }, 4, "WriteItemElement 36[0]=4"},
        TSetterCase{"RadarBitOff", [](S& d) { d.SetRadarBit(0x02, false); },
                    [](S& d) { return d.RadarSettings->GetValue(0); }, 1, "WriteItemElement 37[0]=1"},
        TSetterCase{"RadarValueLow8", [](S& d) { d.SetRadarValue(1, 0x102); },
                    [](S& d) { return d.GetRadarValue(1); }, 2, "WriteItemElement 37[1]=2"},
        TSetterCase{"SirenBitOn", [](S& d) { d.SetSirenBit(0x10, true); },
                    [](S& d) { return d.GetSirenValue(0); }, 31, "WriteItemElement 38[0]=31"},
        TSetterCase{"SirenValueLow8", [](S& d) { d.SetSirenValue(1, 0x1FF); },
                    [](S& d) { return d.GetSirenValue(1); }, 255, "WriteItemElement 38[1]=255"},
        TSetterCase{"InputValueLow16", [](S& d) { d.SetInputValue(5, 0, 600); },
                    [](S& d) { return d.GetInputValue(5, 0); }, 600, "WriteItemCell 40[5][0]=600"},
        TSetterCase{"InputSetupLow8", [](S& d) { d.SetInputSetup(1, 0, 0x13C); },
                    [](S& d) { return d.GetInputSetup(1, 0); }, 0x3C, "WriteItemCell 41[1][0]=60"},
        TSetterCase{"CanOptionBitOff", [](S& d) { d.SetCanOptionBit(0x04, false); },
                    [](S& d) { return d.GetCanOption(1); }, 2, "WriteItemElement 47[1]=2"},
        TSetterCase{"AlarmCyclesLow8", [](S& d) { d.SetAlarmCycles(0x105); },
                    [](S& d) { return d.GetAlarmCycles(); }, 5, "WriteItem 55=5"},
        TSetterCase{"EngineBlockBitOff", [](S& d) { d.SetEngineBlockBit(0x01, false); },
                    [](S& d) { return d.GetEngineBlockValue(0); }, 0, "WriteItemElement 59[0]=0"},
        TSetterCase{"EngineBlockValueLow8", [](S& d) { d.SetEngineBlockValue(1, 300); },
                    [](S& d) { return d.GetEngineBlockValue(1); }, 44, "WriteItemElement 59[1]=44"}),
    [](const auto& test) { return std::string(test.param.name); });

// A bit test is true when any bit of the mask is set in the stored value: 0x01 | 0x40 passes
// because 0x01 is set, while 0x40 alone fails. An output index past the table gives false.
TEST_F(DataModuleTest, BitTestsAreTrueForAnyBitOfTheMask) {
    EXPECT_TRUE(m->TestRadarBit(0x01 | 0x40));
    EXPECT_FALSE(m->TestRadarBit(0x40));
    EXPECT_TRUE(m->TestOutputFlag(0, 0x10));
    EXPECT_FALSE(m->TestOutputFlag(4, 0xFFFF));  // no such output
    EXPECT_TRUE(m->TestCanOptionBit(0x02));
    EXPECT_TRUE(m->TestSirenBit(0x08));
    EXPECT_FALSE(m->TestSystemOption1(0xFFFF));
}

// A write that fails, here with no answer for item 38, leaves the stored value at its default of 7
// and does not mark the module modified. The failure is reported in one error box with an Ok
// button.
TEST_F(DataModuleTest, FailedSetterShowsBoxAndKeepsValueAndFlag) {
    m.proto.connected = true;
    m.proto.Fail(TOp::Write, 38, efNoAnswer);
    m->SetSirenValue(1, 3);
    EXPECT_EQ(m->GetSirenValue(1), 7);
    EXPECT_FALSE(m->IsModified());
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, "Error in setting data to ECU. \nPlease verify connection and retry.");
    EXPECT_EQ(m.ui.boxes[0].caption, "KUV-Plus");
    EXPECT_EQ(m.ui.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(m.ui.boxes[0].buttons, TMsgButtons::Ok);
}

// A refusal is handled unlike a failure: no box, and the value stays at 1 because a refused item
// stores nothing, yet the module still counts as modified.
TEST_F(DataModuleTest, RefusedSetterIsSilentChangesNothingAndModifies) {
    m.proto.connected = true;
    m.proto.Refuse(TOp::Write, 55);
    m->SetAlarmCycles(4);
    EXPECT_EQ(m->GetAlarmCycles(), 1);
    EXPECT_TRUE(m->IsModified());
    EXPECT_TRUE(m.ui.boxes.empty());
}

// Row 4 and column 8 each lie past the output table. Each call shows its own box, so there are two
// boxes, and neither call sends anything or marks the module modified.
TEST_F(DataModuleTest, OutputValueOutsideTheTableSendsNothingAndShowsTheBox) {
    m.proto.connected = true;
    m->SetOutputValue(4, 0, 1);
    m->SetOutputValue(0, 8, 1);
    EXPECT_TRUE(m.proto.ItemCalls().empty());
    EXPECT_EQ(m.ui.boxes.size(), 2u);
    EXPECT_FALSE(m->IsModified());
}

// Without a connection a setter changes memory and the modified flag but makes no protocol call.
TEST_F(DataModuleTest, OfflineSettersChangeMemoryOnly) {
    m->SetRadarValue(3, 200);
    EXPECT_EQ(m->GetRadarValue(3), 200);
    EXPECT_TRUE(m->IsModified());
    EXPECT_TRUE(m.proto.ItemCalls().empty());
}

// text is what the setter gets, values are the eight bytes stored, and hex is the text the getter
// returns.
struct TCanCodeCase {
    const char* text;
    std::vector<int> values;
    const char* hex;
};

class CanCodeTest : public DataModuleTest, public ::testing::WithParamInterface<TCanCodeCase> {};

// The text is read in pairs of hex digits, upper or lower case, into eight bytes. A pair that does
// not parse, like "zz" or the lone trailing "f", gives 0, and pairs past the eighth are ignored.
// The getter prints all eight bytes as upper-case pairs.
TEST_P(CanCodeTest, PairsThatDoNotParseGiveZero) {
    m->SetCanCodeHex(GetParam().text);
    EXPECT_EQ(m->CanCode->GetValues(), GetParam().values);
    EXPECT_EQ(m->GetCanCodeHex(), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CanCodeTest,
    ::testing::Values(TCanCodeCase{"0102A0FF", {1, 2, 160, 255, 0, 0, 0, 0}, "0102A0FF00000000"},
                      TCanCodeCase{"zz02a0f", {0, 2, 160, 0, 0, 0, 0, 0}, "0002A00000000000"},
                      TCanCodeCase{"1122334455667788FF", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                                   "1122334455667788"}));

// Names are cut to 20 characters. "é" is the single byte 0xE9 in this code page; the item holds it
// sign-extended, 0xE9 - 256 = -23, followed by a 0 that ends the name, while the unit receives the
// low byte 0xE9.
TEST_F(DataModuleTest, ConfigNameKeepsTwentyCharactersInTheSingleByteCodePage) {
    m->SetConfigName("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(m->GetConfigName(), "ABCDEFGHIJKLMNOPQRST");

    m.proto.connected = true;
    m->SetConfigName("Café");
    EXPECT_EQ(m->GetConfigName(), "Café");
    EXPECT_EQ(m->ConfigName->GetValue(3), -23) << "0xE9 is held sign-extended";
    EXPECT_EQ(m->ConfigName->GetValue(4), 0);
    EXPECT_EQ(m.proto.memory[45][3], 0xE9) << "the ECU receives the low byte";
}

// The ident item holds 18 bytes. The text stops at the first 0 byte and puts a space after the
// first four characters, so "KUV4ABCDEF" reads as "KUV4 ABCDEF", the same layout as the default
// "0000 0000000000".
TEST_F(DataModuleTest, IdentifierTextEndsAtAZeroByte) {
    const std::string id = "KUV4ABCDEF";
    std::vector<int> values(18, 0);
    for (size_t i = 0; i < id.size(); ++i) values[i] = id[i];
    m.proto.connected = true;
    m.proto.memory[3] = values;
    ASSERT_TRUE(m->EcuIdent->ReadFromEcu());
    EXPECT_EQ(m->GetEcuIdText(), "KUV4 ABCDEF");
}

}  // namespace
}  // namespace kuv::test
