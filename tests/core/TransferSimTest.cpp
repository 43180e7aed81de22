// Whole transfer passes through the real protocol object against the ECU
// simulator on a pseudo-terminal: what a read pass brings home, what a write
// pass leaves in the unit, and how a refused item is passed over.
#include "FakeDataModule.h"
#include "SimDataModule.h"

#include <gtest/gtest.h>

#include <random>

namespace kuv::test {
namespace {

using ecusim::TSimMatch;

// Every element of an item, row by row.
std::vector<int> Flat(const TKuvSerialData* item) {
    if (auto* n = dynamic_cast<const TKuvNumber*>(item)) return {n->GetValue()};
    if (auto* v = dynamic_cast<const TKuvVector*>(item)) return v->GetValues();
    std::vector<int> out;
    for (const auto& row : static_cast<const TKuvMatrix*>(item)->GetAllRows())
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

std::vector<int> Masked(std::vector<int> values, int width) {
    for (int& v : values) v &= width == 2 ? 0xFFFF : 0xFF;
    return values;
}

class TransferSimTest : public SimDataModuleTest {
protected:
    // As the program connects: find the unit on COM1, connect, defaults.
    void Connect() {
        ConnectUnit();
        ASSERT_TRUE(data->TransferItems(FromText, kGroupsAll, nullptr, nullptr));
    }

    // Values that fit each element, different from the factory ones.
    std::vector<int> RandomValues(size_t count, int width) {
        std::uniform_int_distribution<int> dist(0, width == 2 ? 0xFFFF : 0xFF);
        std::vector<int> out(count);
        for (int& v : out) v = dist(random);
        return out;
    }

    std::mt19937 random{20240611};
};

TEST_F(TransferSimTest, ReadPassEqualsTheUnitsMemory) {
    for (const auto& entry : data->Items()) {
        const TItemSpec& spec = *entry.Spec;
        std::vector<int> values = RandomValues(size_t(spec.Rows * spec.Columns), spec.Width);
        if (spec.Code == 47) {
            values[2] = 20;   // every row of VehicleTable49 in use
            values[5] = 252;  // and of VehicleTable53
        }
        ASSERT_TRUE(sim->SetValues(spec.Code, values)) << spec.Name;
    }
    Connect();
    TFakeBar bar;
    ASSERT_TRUE(data->TransferItems(FromEcu, kGroupsAll, &bar, nullptr));
    EXPECT_TRUE(ui.boxes.empty());
    for (const auto& entry : data->Items())
        EXPECT_EQ(Flat(entry.Item), sim->Values(entry.Spec->Code)) << entry.Spec->Name;
    EXPECT_EQ(bar.positions.back(), 3668);
}

TEST_F(TransferSimTest, WritePassFollowsTheTransferRulesAndEndsWithTheRestart) {
    std::map<int, std::vector<int>> factory;
    for (const auto& entry : data->Items()) factory[entry.Spec->Code] = sim->Values(entry.Spec->Code);

    // New values in memory from a configuration text, as a loaded file gives them.
    TIniText text;
    for (const auto& entry : data->Items()) {
        const TItemSpec& spec = *entry.Spec;
        for (int r = 0; r < spec.Rows; ++r) {
            std::vector<int> row = RandomValues(size_t(spec.Columns), spec.Width);
            if (spec.Code == 47) {
                row[2] = 0x103;  // rows used: low byte, 3 of VehicleTable49
                row[5] = 4;      // 4 of VehicleTable53
            }
            text.WriteString("Default", entry.Item->RowKey(r), TKuvSerialData::EncodeValues(row.data(), spec.Columns));
        }
    }
    Connect();
    ASSERT_TRUE(data->TransferItems(FromText, kGroupsAll, nullptr, &text));
    sim->ClearLog();

    ASSERT_TRUE(data->TransferItems(ToEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_TRUE(ui.boxes.empty());
    for (const auto& entry : data->Items()) {
        const TItemSpec& spec = *entry.Spec;
        const std::vector<int> ours = Masked(Flat(entry.Item), spec.Width);
        const std::vector<int> unit = sim->Values(spec.Code);
        const std::vector<int>& before = factory[spec.Code];
        if (spec.Rule == TTransferRule::EcuReadOnly || spec.Rule == TTransferRule::Retained) {
            EXPECT_EQ(unit, before) << spec.Name << " must not be written";
            continue;
        }
        int rowsSent = spec.Rows;
        if (spec.Code == 49) rowsSent = 3;
        if (spec.Code == 53) rowsSent = 4;
        const size_t split = size_t(rowsSent * spec.Columns);
        EXPECT_EQ(std::vector<int>(unit.begin(), unit.begin() + split),
                  std::vector<int>(ours.begin(), ours.begin() + split))
            << spec.Name;
        EXPECT_EQ(std::vector<int>(unit.begin() + split, unit.end()),
                  std::vector<int>(before.begin() + split, before.end()))
            << spec.Name << " rows at or above the limit are never sent";
    }
    // The configuration ended: one restart, and the unit connected again.
    EXPECT_EQ(sim->RequestCount(TSimMatch::Command(0x12)), 1);
    EXPECT_TRUE(sim->IsConnected());
    EXPECT_TRUE(proto.IsConnected());
    EXPECT_FALSE(data->IsModified());
}

TEST_F(TransferSimTest, RefusedItemCompletesBothPasses) {
    std::vector<int> table(20, 7);
    ASSERT_TRUE(sim->SetValues(42, table));
    sim->Refuse(TSimMatch::Item(42));
    Connect();
    ASSERT_TRUE(data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(data->VehicleTable42->IsAvailable());
    EXPECT_EQ(data->VehicleTable42->GetRow(1), (std::vector<int>{350, 0, 0, 0}));
    EXPECT_EQ(data->GetAlarmCycles(), sim->Value(55)) << "items after the refused one are read";

    data->SetAlarmCycles(9);
    ASSERT_TRUE(data->TransferItems(ToEcu, kGroupsAll, nullptr, nullptr));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(sim->Value(55), 9);
    EXPECT_EQ(sim->Values(42), table);
}

TEST_F(TransferSimTest, SilentUnitFailsTheReadWithItsCode) {
    Connect();
    sim->Silence(TSimMatch::Item(37, ecusim::TSimDirection::Read));
    proto.SetAnswerTimeout(50);
    proto.SetRetries(0);
    ui.answers = {TMsgResult::No};
    EXPECT_FALSE(data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error in loading data from ECU. \nIf you want retry press YES.\n(ERR.CODE: D37)");
}

}  // namespace
}  // namespace kuv::test
