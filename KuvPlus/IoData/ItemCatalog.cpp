/*
 * Builds the fixed table of ECU data items once and turns each entry into a typed item owned by
 * the data module. BuildCatalog assembles each entry's factory defaults from small list helpers,
 * and ItemCatalog keeps the result in a function-local static. CreateItems walks that table in
 * order, picks the item class from the alternative held in the entry's slot, sets the data
 * module's typed pointer through that slot and moves ownership into items_. FreeItems undoes this
 * in three steps: it drops the spec/item pairs, destroys the items and nulls every slot.
 */
#include "KuvPlus/IoData/ItemCatalog.h"

#include "KuvPlus/IoData/StreamDati.h"

#include <initializer_list>
#include <utility>

namespace kuv {

namespace {

using TList = std::vector<int>;

// `count` times `value`.
TList Fill(int count, int value) { return TList(size_t(count), value); }

// The lists one after the other.
TList Cat(std::initializer_list<TList> parts) {
    // Parts are appended in the order given, e.g. Cat({{1, 2}, {3}}) gives {1, 2, 3}.
    TList out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// `count` copies of one row.
TList Repeat(int count, const TList& row) {
    // Repeat(2, {100, 200, 3}) gives six elements: 100, 200, 3, 100, 200, 3.
    TList out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// `count` zeros with some elements set: {index, value} pairs.
TList Sparse(int count, std::initializer_list<std::pair<int, int>> set) {
    // Indexes are used as given, so each must be below `count`; e.g. Sparse(10, {{2, 1}}) gives
    // ten zeros except element 2, which is 1.
    TList out(size_t(count), 0);
    for (const auto& [index, value] : set) out[size_t(index)] = value;
    return out;
}

// The characters of `text`, zero-padded to `count` elements.
TList Chars(const char* text, int count) {
    TList out(size_t(count), 0);
    // Copying stops at the terminator or at `count`, whichever comes first, so longer text is cut;
    // "KuvStandard" fills 11 elements and leaves 9 zeros. The unsigned char cast keeps bytes above
    // 127 positive.
    for (size_t i = 0; text[i] && i < out.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

// One-letter aliases keep each catalogue row on one line.
constexpr int P = kGroupParameter;
constexpr int V = kGroupVehicle;
constexpr auto kAll = TTransferRule::All;
constexpr auto kReadOnly = TTransferRule::EcuReadOnly;
constexpr auto kRetained = TTransferRule::Retained;
constexpr auto kRowWise = TTransferRule::RowWise;
constexpr int kNoLimit = -1;
// With the factory defaults, CanOptions[2] is 2, so two rows of VehicleTable49 are used.
// CanOptions[5] is not set by Sparse, so it is 0.
constexpr int kRowsOf49 = 2;  // CanOptions[2]: rows of VehicleTable49 in use
constexpr int kRowsOf53 = 5;  // CanOptions[5]: rows of VehicleTable53 in use

// Each row gives name, code, slot, rows, columns, width, group, rule, row-limit option and
// defaults. A table's defaults must hold Rows times Columns values, because CreateItems slices
// them per row. InputTable, for example, gives 12 + 3 + 6 + 3 + 3 = 27 = 9 x 3.
std::vector<TItemSpec> BuildCatalog() {
    using S = TStreamDati;
    return {
        {"EcuIdent", 3, &S::EcuIdent, 1, 18, 1, P, kReadOnly, kNoLimit, Fill(18, '0')},
        {"EcuSubModel", 15, &S::EcuSubModel, 1, 1, 2, P, kReadOnly, kNoLimit, {5}},
        {"RetainedBlockA", 25, &S::RetainedBlockA, 1, 12, 1, P, kRetained, kNoLimit, Fill(12, 255)},
        {"RetainedBlockB", 26, &S::RetainedBlockB, 1, 210, 1, P, kRetained, kNoLimit, Fill(210, 255)},
        {"EventCounters", 27, &S::EventCounters, 1, 24, 2, P, kReadOnly, kNoLimit, Fill(24, 0)},
        {"SystemOptions", 31, &S::SystemOptions, 1, 5, 2, P, kAll, kNoLimit, {3999, 0, 0, 0, 0}},
        {"OutputTable", 32, &S::OutputTable, 4, 8, 2, P, kAll, kNoLimit,
         {8, 480, 0, 8, 16, 0, 1, 0,  //
          64, 1, 0, 8, 16, 0, 1, 0,   //
          512, 1504, 0, 0, 28, 0, 0, 0,  //
          1, 480, 0, 0, 28, 0, 0, 0}},
        {"OutputTimeUnit", 33, &S::OutputTimeUnit, 1, 1, 1, P, kAll, kNoLimit, {100}},
        {"PreAlarmTimes", 34, &S::PreAlarmTimes, 1, 2, 1, P, kAll, kNoLimit, {0, 6}},
        {"BlinkerSettings", 36, &S::BlinkerSettings, 1, 8, 2, P, kAll, kNoLimit,
         {5, 300, 300, 1000, 2000, 25000, 0, 0}},
        {"RadarSettings", 37, &S::RadarSettings, 1, 21, 1, P, kAll, kNoLimit,
         {3, 1, 30, 192, 120, 0, 122, 0, 188, 1, 63, 1, 129, 2, 28, 0, 0, 1, 215, 0, 0}},
        {"SirenSettings", 38, &S::SirenSettings, 1, 4, 1, P, kAll, kNoLimit, {15, 7, 0, 0}},
        {"ParamBlock39", 39, &S::ParamBlock39, 1, 10, 1, P, kAll, kNoLimit, {1, 50, 5, 126, 61, 5, 5, 80, 80, 0}},
        {"InputTable", 40, &S::InputTable, 9, 3, 2, V, kAll, kNoLimit,
         Cat({Repeat(4, {20, 20, 1}), {20, 20, 3}, Repeat(2, {100, 200, 3}), {20, 20, 3}, {100, 100, 3}})},
        {"InputSetupTable", 41, &S::InputSetupTable, 2, 2, 1, P, kAll, kNoLimit, {30, 7, 0, 7}},
        {"VehicleTable42", 42, &S::VehicleTable42, 5, 4, 2, V, kAll, kNoLimit,
         Cat({{32, 0, 0, 0}, {350, 0, 0, 0}, Repeat(2, {766, 1023, 0, 0}), {416, 0, 0, 0}})},
        {"ConfigName", 45, &S::ConfigName, 1, 20, 1, P, kAll, kNoLimit, Chars("KuvStandard", 20)},
        {"CanCode", 46, &S::CanCode, 1, 8, 1, V, kAll, kNoLimit, Fill(8, 0)},
        {"CanOptions", 47, &S::CanOptions, 1, 30, 1, V, kAll, kNoLimit,
         Sparse(30, {{1, 6}, {2, 2}, {3, 8}, {6, 6}, {19, 150}})},
        {"VehicleBlock48", 48, &S::VehicleBlock48, 1, 10, 1, V, kAll, kNoLimit, Sparse(10, {{2, 1}})},
        {"VehicleTable49", 49, &S::VehicleTable49, 20, 10, 2, V, kRowWise, kRowsOf49,
         Cat({{1, 0, 1, 0, 65535, 0, 512, 0, 0, 0},
              {1, 256, 0, 0, 65535, 0, 256, 0, 0, 0},
              Repeat(18, {65535, 65535, 0, 0, 65535, 0, 65535, 65535, 0, 0})})},
        {"VehicleTable50", 50, &S::VehicleTable50, 15, 5, 1, V, kAll, kNoLimit, Repeat(15, {255, 255, 255, 255, 0})},
        {"VehicleTable51", 51, &S::VehicleTable51, 60, 8, 1, V, kRowWise, kNoLimit, Fill(60 * 8, 0)},
        {"VehicleTable52", 52, &S::VehicleTable52, 10, 4, 1, V, kAll, kNoLimit, Repeat(10, {255, 255, 0, 0})},
        {"VehicleTable53", 53, &S::VehicleTable53, 252, 8, 1, V, kRowWise, kRowsOf53,
         Repeat(252, {255, 255, 255, 255, 255, 0, 0, 0})},
        {"VehicleBlock54", 54, &S::VehicleBlock54, 1, 8, 1, V, kAll, kNoLimit, {255, 255, 255, 255, 255, 0, 0, 0}},
        {"AlarmCycles", 55, &S::AlarmCycles, 1, 1, 1, P, kAll, kNoLimit, {1}},
        {"VehicleBlock56", 56, &S::VehicleBlock56, 1, 2, 1, V, kAll, kNoLimit, {0, 1}},
        {"ParamBlock57", 57, &S::ParamBlock57, 1, 10, 2, P, kAll, kNoLimit, {3, 6, 10, 100, 10, 100, 0, 0, 0, 0}},
        {"VehicleBlock58", 58, &S::VehicleBlock58, 1, 8, 2, V, kAll, kNoLimit, {208, 100, 10, 20, 4, 3, 0, 0}},
        {"EngineBlockSettings", 59, &S::EngineBlockSettings, 1, 3, 1, P, kAll, kNoLimit, {1, 5, 0}},
        {"TransponderSettings", 60, &S::TransponderSettings, 1, 3, 1, V, kAll, kNoLimit, {15, 0, 0}},
        {"VehicleBlock61", 61, &S::VehicleBlock61, 1, 10, 2, V, kAll, kNoLimit,
         {35, 35, 30, 10, 3, 70, 300, 800, 0, 0}},
    };
}

}  // namespace

const std::vector<TItemSpec>& ItemCatalog() {
    // Built on the first call only; the vector lives for the rest of the run, so the spec pointers
    // kept in catalogItems_ stay valid.
    static const std::vector<TItemSpec> catalog = BuildCatalog();
    return catalog;
}

}  // namespace kuv

// --- creation of the items from the catalogue ---------------------------------

namespace kuv {

namespace {

// Merges the lambdas into one callable, so std::visit runs the lambda whose parameter matches the
// pointer-to-member type held in the slot.
template <class... F>
struct TOverload : F... {
    using F::operator()...;
};
template <class... F>
TOverload(F...) -> TOverload<F...>;

}  // namespace

void TStreamDati::CreateItems() {
    for (const TItemSpec& spec : ItemCatalog()) {
        // Each lambda creates the item, stores the raw pointer in the data module's member, moves
        // ownership into items_ and returns that same object.
        TKuvSerialData* item = std::visit(
            TOverload{
                [&](TKuvNumber* TStreamDati::*slot) -> TKuvSerialData* {
                    auto number = std::make_unique<TKuvNumber>(Proto, spec.Code);
                    number->SetElementWidth(spec.Width);
                    // A scalar takes only the first default; at() throws when the list is empty.
                    number->SetDefault(spec.Defaults.at(0));
                    this->*slot = number.get();
                    items_.push_back(std::move(number));
                    return items_.back().get();
                },
                [&](TKuvVector* TStreamDati::*slot) -> TKuvSerialData* {
                    auto vector = std::make_unique<TKuvVector>(Proto, spec.Code, spec.Columns);
                    vector->SetElementWidth(spec.Width);
                    vector->SetDefaults(spec.Defaults);
                    this->*slot = vector.get();
                    items_.push_back(std::move(vector));
                    return items_.back().get();
                },
                [&](TKuvMatrix* TStreamDati::*slot) -> TKuvSerialData* {
                    auto matrix = std::make_unique<TKuvMatrix>(Proto, spec.Code, spec.Rows, spec.Columns);
                    matrix->SetElementWidth(spec.Width);
                    // Row r takes Defaults[r * Columns] through the next Columns values;
                    // OutputTable row 2 starts at element 16 with 512, 1504.
                    const std::span<const int> all(spec.Defaults);
                    for (int r = 0; r < spec.Rows; ++r)
                        matrix->SetDefaultRow(r, all.subspan(size_t(r * spec.Columns), size_t(spec.Columns)));
                    this->*slot = matrix.get();
                    items_.push_back(std::move(matrix));
                    return items_.back().get();
                },
            },
            spec.Slot);
        // Items the engine only reads from the ECU start from their defaults.
        if (spec.FromUnitOnly()) item->ApplyDefaults(false);
        // Pairs are added in catalogue order, so passes over catalogItems_ follow the same order
        // as the table.
        catalogItems_.push_back({&spec, item});
    }
}

void TStreamDati::FreeItems() {
    // Cleared first, so no pair is left pointing at an item destroyed below.
    catalogItems_.clear();
    // The explicit loop fixes the destruction order, which clear() alone does not promise.
    for (auto& item : items_) item.reset();  // in creation order
    items_.clear();
    // Nulls every typed member, so none of them keeps pointing at a freed item.
    for (const TItemSpec& spec : ItemCatalog())
        std::visit([this](auto slot) { this->*slot = nullptr; }, spec.Slot);
}

}  // namespace kuv
