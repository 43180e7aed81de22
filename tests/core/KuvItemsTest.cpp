// ECU data items: descriptor words, the read, write and availability rules,
// and the text form, against the fake protocol object.
#include "FakeProto.h"
#include "KuvPlus/KuvData/KuvMatrix.h"
#include "KuvPlus/KuvData/KuvNumber.h"
#include "KuvPlus/KuvData/KuvVector.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

using TOp = TFakeProto::TOp;

class KuvItemsTest : public ::testing::Test {
protected:
    // The fake unit keeps memory by item code, the calls it received, and faults set with Fail or
    // Refuse; it starts disconnected.
    TFakeProto proto;
};

// A null protocol is enough to build items and read their descriptor. In each expected word the
// low byte is the item code (0x0F, 0x03, 0x35 = 53, 0x31 = 49), and from bit 12 up stands the
// vector length or column count (0x12 = 18, 0x08, 0x0A = 10). The 252 rows of table 53 appear
// nowhere, and changing table 49's width from 2 to 1 changes only bits 8 to 11.
TEST(KuvItemDescriptor, WordsByShapeAndWidth) {
    TKuvNumber subModel(nullptr, 15);
    subModel.SetElementWidth(2);
    TKuvVector ident(nullptr, 3, 18);
    TKuvMatrix table53(nullptr, 53, 252, 8);
    TKuvMatrix table49(nullptr, 49, 20, 10);
    table49.SetElementWidth(2);
    EXPECT_EQ(subModel.GetDescriptor(), 0x20F);
    EXPECT_EQ(ident.GetDescriptor(), 0x12103);
    EXPECT_EQ(table53.GetDescriptor(), 0x08135);
    EXPECT_EQ(table49.GetDescriptor(), 0x0A331);
    // 20 rows * 10 columns * 2 bytes = 400.
    EXPECT_EQ(table49.GetByteSize(), 400);
    table49.SetElementWidth(1);
    EXPECT_EQ(table49.GetDescriptor(), 0x0A131);
}

// Width 3 is ignored, and so is 1, the width the vector already has. Only a real change to 2
// clears both values and defaults, giving 2 elements * 2 bytes = 4.
TEST_F(KuvItemsTest, NewWidthZeroesValuesAndDefaultsOtherWidthsChangeNothing) {
    TKuvVector v(&proto, 31, 2);
    v.SetDefaults(std::vector<int>{7, 8});
    v.ApplyDefaults(false);
    v.SetElementWidth(3);
    v.SetElementWidth(1);
    EXPECT_EQ(v.GetValues(), (std::vector<int>{7, 8}));
    v.SetElementWidth(2);
    EXPECT_EQ(v.GetValues(), (std::vector<int>{0, 0}));
    EXPECT_EQ(v.GetDefaults(), (std::vector<int>{0, 0}));
    EXPECT_EQ(v.GetByteSize(), 4);
}

// Without a connection ReadFromEcu still succeeds, loading the defaults without any traffic.
TEST_F(KuvItemsTest, ReadOfflineGivesDefaultsAndSucceedsWithoutTraffic) {
    TKuvVector v(&proto, 34, 2);
    v.SetDefaults(std::vector<int>{0, 6});
    EXPECT_TRUE(v.ReadFromEcu());
    EXPECT_EQ(v.GetValues(), (std::vector<int>{0, 6}));
    EXPECT_TRUE(proto.calls.empty());
}

// Values come back unsigned: 0xFFFF stays 65535 at width 2, whereas loading from text
// sign-extends.
TEST_F(KuvItemsTest, ReadTakesTheUnitsValuesUnsigned) {
    proto.connected = true;
    proto.memory[36] = {0xFFFF, 300};
    TKuvVector v(&proto, 36, 2);
    v.SetElementWidth(2);
    EXPECT_TRUE(v.ReadFromEcu());
    EXPECT_EQ(v.GetValues(), (std::vector<int>{0xFFFF, 300}));
    EXPECT_EQ(proto.calls, (std::vector<std::string>{"ReadItem 36"}));
}

// A refused read still succeeds: the item takes its default 100, marks itself unavailable and
// records efRefused.
TEST_F(KuvItemsTest, RefusedReadSucceedsWithDefaultsAndLaterWritesSendNothing) {
    proto.connected = true;
    proto.memory[33] = {55};
    proto.Refuse(TOp::Read, 33);
    TKuvNumber n(&proto, 33);
    n.SetDefault(100);
    EXPECT_TRUE(n.ReadFromEcu());
    EXPECT_EQ(n.GetValue(), 100);
    EXPECT_FALSE(n.IsAvailable());
    EXPECT_EQ(n.GetLastError(), efRefused);

    // While the item is unavailable, writes and setters report success without sending or storing
    // anything.
    proto.calls.clear();
    EXPECT_TRUE(n.WriteToEcu());
    EXPECT_TRUE(n.SetValue(7));
    EXPECT_EQ(n.GetValue(), 100) << "an unavailable item stores nothing";
    EXPECT_TRUE(proto.calls.empty());

    // Clearing the faults and reading again makes the item available and takes the unit's 55.
    proto.faults.clear();
    EXPECT_TRUE(n.ReadFromEcu());
    EXPECT_TRUE(n.IsAvailable());
    EXPECT_EQ(n.GetValue(), 55);
}

// A failed read returns false and keeps the error. Unlike a refusal, the item stays available, and
// it keeps its defaults rather than the unit's values.
TEST_F(KuvItemsTest, FailedReadLeavesDefaultsAndFails) {
    proto.connected = true;
    proto.memory[38] = {1, 2, 3, 4};
    proto.Fail(TOp::Read, 38, efNoAnswer);
    TKuvVector v(&proto, 38, 4);
    v.SetDefaults(std::vector<int>{15, 7, 0, 0});
    EXPECT_FALSE(v.ReadFromEcu());
    EXPECT_EQ(v.GetLastError(), efNoAnswer);
    EXPECT_TRUE(v.IsAvailable());
    EXPECT_EQ(v.GetValues(), (std::vector<int>{15, 7, 0, 0}));
}

// The fake unit answers with only two of the four elements; those two replace defaults, and the
// others keep 5 and 126.
TEST_F(KuvItemsTest, ShortVectorAnswerLeavesTheRestAtDefaults) {
    proto.connected = true;
    proto.memory[39] = {9, 9, 9, 9};
    proto.elementsSent[39] = 2;
    TKuvVector v(&proto, 39, 4);
    v.SetDefaults(std::vector<int>{1, 50, 5, 126});
    EXPECT_TRUE(v.ReadFromEcu());
    EXPECT_EQ(v.GetValues(), (std::vector<int>{9, 9, 5, 126}));
}

TEST_F(KuvItemsTest, OfflineSettersChangeMemoryOnly) {
    TKuvVector v(&proto, 31, 5);
    EXPECT_TRUE(v.SetValue(0x0F9F, 0));
    EXPECT_TRUE(v.SetValues(std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(v.GetValues(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(proto.calls.empty());
}

// A connected setter sends the single cell, row then column, and stores 480 once the write goes
// through.
TEST_F(KuvItemsTest, ConnectedSetterSendsAndStores) {
    proto.connected = true;
    TKuvMatrix m(&proto, 32, 4, 8);
    m.SetElementWidth(2);
    EXPECT_TRUE(m.SetValue(480, 1, 1));
    EXPECT_EQ(m.GetValue(1, 1), 480);
    EXPECT_EQ(proto.calls, (std::vector<std::string>{"WriteItemCell 32[1][1]=480"}));
}

// A failed write returns false, keeps the old value 1 and leaves the item available, unlike a
// refusal.
TEST_F(KuvItemsTest, FailedWriteKeepsMemoryAndFails) {
    proto.connected = true;
    proto.Fail(TOp::Write, 55, efChecksum);
    TKuvNumber n(&proto, 55);
    n.SetDefault(1);
    n.ApplyDefaults(false);
    EXPECT_FALSE(n.SetValue(4));
    EXPECT_EQ(n.GetValue(), 1);
    EXPECT_EQ(n.GetLastError(), efChecksum);
    EXPECT_TRUE(n.IsAvailable());
}

// A refused write returns true but stores nothing, so element 0 stays 0, and it marks the item
// unavailable, after which setters send nothing.
TEST_F(KuvItemsTest, RefusedWriteSucceedsStoresNothingAndMakesItemUnavailable) {
    proto.connected = true;
    proto.Refuse(TOp::Write, 60);
    TKuvVector v(&proto, 60, 3);
    EXPECT_TRUE(v.SetValue(15, 0));
    EXPECT_EQ(v.GetValue(0), 0);
    EXPECT_FALSE(v.IsAvailable());
    EXPECT_EQ(v.GetLastError(), efRefused);
    proto.calls.clear();
    EXPECT_TRUE(v.SetValues(std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(proto.calls.empty());
}

// Indices -1 and 2 fall outside a 2 by 2 table on each side: reads give 0, and writes fail before
// any call is made.
TEST_F(KuvItemsTest, MatrixOutsideTheTableReadsZeroAndRefusesToWrite) {
    proto.connected = true;
    TKuvMatrix m(&proto, 41, 2, 2);
    m.SetDefaultRow(0, std::vector<int>{30, 7});
    m.ApplyDefaults(false);
    EXPECT_EQ(m.GetValue(0, 0), 30);
    for (auto [r, c] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}}) {
        EXPECT_EQ(m.GetValue(r, c), 0);
        EXPECT_FALSE(m.SetValue(1, r, c));
    }
    EXPECT_TRUE(proto.calls.empty());
}

// The fault makes the second row's write fail, so the third row is never sent. The first row, sent
// without error, is not stored either, so memory changes only when every row goes through.
TEST_F(KuvItemsTest, SetRowsStopsAtTheFirstFailedRowAndStoresNothing) {
    proto.connected = true;
    proto.Fail(TOp::Write, 42, efNoAnswer, -1, 1);
    TKuvMatrix m(&proto, 42, 3, 2);
    EXPECT_FALSE(m.SetRows({{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(proto.calls, (std::vector<std::string>{"WriteItemRow 42 r0", "WriteItemRow 42 r1"}));
    EXPECT_EQ(m.GetValue(0, 0), 0);
}

// A row-by-row read keeps what it got before the failure. Row 0 takes the unit's 1 and 2, the
// failed row 1 stops the read, and row 2, never requested, keeps its default 8 and 8.
TEST_F(KuvItemsTest, MatrixReadStopsAtTheFirstFailedRow) {
    proto.connected = true;
    proto.memory[50] = {1, 2, 3, 4, 5, 6};
    proto.Fail(TOp::Read, 50, efChecksum, -1, 1);
    TKuvMatrix m(&proto, 50, 3, 2);
    m.SetDefaultRow(0, std::vector<int>{9, 9});
    m.SetDefaultRow(2, std::vector<int>{8, 8});
    EXPECT_FALSE(m.ReadFromEcu());
    EXPECT_EQ(proto.calls, (std::vector<std::string>{"ReadItemIndexed 50 r0", "ReadItemIndexed 50 r1"}));
    EXPECT_EQ(m.GetRow(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(m.GetRow(2), (std::vector<int>{8, 8}));
}

// --- text form -------------------------------------------------------------------

TEST(KuvItemText, KeysAndValues) {
    // Keys are "PAR", the code as two hex digits, "R", and the row as two hex digits, all under
    // the Default section. Each element is four hex digits, and the elements are joined by "_".
    TIniText text;
    TKuvVector pre(nullptr, 0x22, 2);
    pre.SetDefaults(std::vector<int>{0, 6});
    pre.ApplyDefaults(false);
    EXPECT_TRUE(pre.SaveToText(&text));
    EXPECT_EQ(text.ReadString("Default", "PAR22R00"), "0000_0006");

    TKuvNumber unit(nullptr, 31);
    unit.SetDefault(100);
    unit.ApplyDefaults(false);
    unit.SaveToText(&text);
    // Code 31 is 0x1F and 100 is 0x64.
    EXPECT_EQ(text.ReadString("Default", "PAR1FR00"), "0064");

    // 252 rows give keys up to row 251 = 0xFB and none at 0xFC; saving to a null text fails.
    TKuvMatrix table(nullptr, 0x29, 252, 1);
    table.SaveToText(&text);
    EXPECT_TRUE(text.ValueExists("Default", "PAR29R01"));
    EXPECT_TRUE(text.ValueExists("Default", "PAR29RFB"));
    EXPECT_FALSE(text.ValueExists("Default", "PAR29RFC"));
    EXPECT_FALSE(table.SaveToText(nullptr));
}

// The text keeps all 16 bits as "ABCD". Loading sign-extends them to 0xABCD - 65536 = -21555, and
// writing sends the low 16 bits, 0xABCD again.
TEST_F(KuvItemsTest, SixteenBitValueRoundTripsThroughText) {
    TKuvNumber n(&proto, 15);
    n.SetElementWidth(2);
    ASSERT_TRUE(n.SetValue(0xABCD));
    TIniText text;
    n.SaveToText(&text);
    EXPECT_EQ(text.ReadString("Default", "PAR0FR00"), "ABCD");

    TKuvNumber back(&proto, 15);
    back.SetElementWidth(2);
    EXPECT_TRUE(back.LoadFromText(&text));
    EXPECT_EQ(back.GetValue(), -21555);
    proto.connected = true;
    EXPECT_TRUE(back.WriteToEcu());
    EXPECT_EQ(proto.memory[15], (std::vector<int>{0xABCD}));
}

struct TDecodeCase {
    const char* text;
    std::vector<int> before;  // defaults
    std::vector<int> after;
};

class KuvItemDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

// Four hex digits fill each element, two per byte. A byte whose digits do not parse, and any
// element the text does not reach, keeps its default.
TEST_P(KuvItemDecodeTest, DecodesIntoDefaults) {
    const TDecodeCase& c = GetParam();
    TKuvVector v(nullptr, 0x30, int(c.before.size()));
    v.SetDefaults(c.before);
    TIniText text;
    text.WriteString("Default", "PAR30R00", c.text);
    EXPECT_TRUE(v.LoadFromText(&text));
    EXPECT_EQ(v.GetValues(), c.after) << c.text;
}

// The cases cover text that is short, malformed, or empty; in each, values the text does not
// supply come from the defaults given.
INSTANTIATE_TEST_SUITE_P(
    Texts, KuvItemDecodeTest,
    ::testing::Values(TDecodeCase{"zz10", {0x0203}, {0x0210}},             // bad high byte keeps 0x02
                      TDecodeCase{"01zz", {0x0203}, {0x0103}},             // bad low byte keeps 0x03
                      TDecodeCase{"0001", {7, 8, 9}, {1, 8, 9}},           // short text: rest stay
                      TDecodeCase{"FFFF_0064", {0, 0}, {-1, 100}},         // sign extension
                      TDecodeCase{"00ff_abcd", {0, 0}, {255, -21555}},     // lower-case digits
                      TDecodeCase{"00010002", {5, 6}, {1, 6}},             // missing "_" shifts pairs
                      TDecodeCase{"", {0x1234}, {0x1234}}));

// Section and key are found whatever their case. Row 0 has no key and keeps its default. A null
// text also succeeds and puts every row back to its defaults, undoing the loaded 9 and 10.
TEST(KuvItemText, MissingKeyOrTextLeavesDefaults) {
    TKuvMatrix m(nullptr, 0x28, 2, 2);
    m.SetDefaultRow(0, std::vector<int>{1, 2});
    m.SetDefaultRow(1, std::vector<int>{3, 4});
    TIniText text;
    text.WriteString("default", "par28r01", "0009_000A");
    EXPECT_TRUE(m.LoadFromText(&text));
    EXPECT_EQ(m.GetAllRows(), (TKuvMatrix::TRows{{1, 2}, {9, 10}}));
    EXPECT_TRUE(m.LoadFromText(nullptr));
    EXPECT_EQ(m.GetAllRows(), (TKuvMatrix::TRows{{1, 2}, {3, 4}}));
}

}  // namespace
}  // namespace kuv::test
