/*
 * Holds a table as rows of ints, with values_ and defaults_ both shaped rows x columns, and sends
 * every transfer through the base class's ReadRule and WriteRule, passing the row number for each
 * row. Setters change memory only inside WriteRule's store step, so a failed write leaves the
 * values held. Loading from text resets to the defaults, then lays each row key found over them.
 */
#include "KuvPlus/KuvData/KuvMatrix.h"

#include <algorithm>

namespace kuv {

TKuvMatrix::TKuvMatrix(TProtoKuv* proto, int code, int rows, int columns) : TKuvSerialData(proto, code) {
    // Array form, with the transfer count set to the column count, so that each transfer carries
    // one row: a 4 x 8 table has GetRows 4 and a count field of 8.
    SetShape(rows, columns, true, columns);
    // Allocate sizes its storage from the shape, so SetShape has to come first.
    Allocate();
}

void TKuvMatrix::Allocate() {
    Release();
    values_.assign(size_t(GetRows()), std::vector<int>(size_t(GetColumns()), 0));
    // defaults_ gets the same zeroed shape, which SetDefaultRow relies on when it indexes rows.
    defaults_ = values_;
    allocated_ = true;
}

void TKuvMatrix::Release() {
    values_.clear();
    defaults_.clear();
    allocated_ = false;
}

int TKuvMatrix::GetValue(int row, int column) const {
    return InTable(row, column) ? values_[size_t(row)][size_t(column)] : 0;
}

std::vector<int> TKuvMatrix::GetRow(int row) const {
    if (row < 0 || row >= GetRows()) return {};
    return values_[size_t(row)];
}

bool TKuvMatrix::ReadFromEcu() {
    // Reads go straight into values_ with no store step, so when row r fails, rows before it keep
    // what was read and the rest keep their defaults.
    return ReadRule(true, [this] {
        for (int r = 0; r < GetRows(); ++r)
            if (!proto_->ReadItemIndexed(GetDescriptor(), values_[size_t(r)].data(), r)) return false;
        return true;
    });
}

bool TKuvMatrix::ReadRowFromEcu(int row) {
    if (row < 0 || row >= GetRows()) return false;
    return ReadRule(false, [this, row] {
        return proto_->ReadItemIndexed(GetDescriptor(), values_[size_t(row)].data(), row);
    });
}

bool TKuvMatrix::WriteToEcu() {
    // The store step is empty because the rows already held are the ones sent.
    return WriteRule(
        [this] {
            for (int r = 0; r < GetRows(); ++r)
                if (!proto_->WriteItemRow(GetDescriptor(), values_[size_t(r)].data(), r)) return false;
            return true;
        },
        {});
}

bool TKuvMatrix::WriteRowToEcu(int row) {
    if (row < 0 || row >= GetRows()) return false;
    return WriteRule([this, row] { return proto_->WriteItemRow(GetDescriptor(), values_[size_t(row)].data(), row); },
                     {});
}

bool TKuvMatrix::SetValue(int value, int row, int column) {
    if (!InTable(row, column)) return false;
    // An unavailable item returns true here without touching the cell.
    return WriteRule([&] { return proto_->WriteItemCell(GetDescriptor(), row, column, value); },
                     [&] { values_[size_t(row)][size_t(column)] = value; });
}

bool TKuvMatrix::SetRows(const TRows& rows) {
    if (rows.size() != values_.size()) return false;
    for (const auto& row : rows)
        if (row.size() != size_t(GetColumns())) return false;
    // `rows` may be values_ itself, as ApplyDefaults passes it; the copy gives both send and store
    // the same rows.
    const TRows copy = rows;
    return WriteRule(
        [&] {
            for (int r = 0; r < GetRows(); ++r)
                if (!proto_->WriteItemRow(GetDescriptor(), copy[size_t(r)].data(), r)) return false;
            return true;
        },
        [&] { values_ = copy; });
}

void TKuvMatrix::SetDefaultRow(int row, std::span<const int> values) {
    if (row < 0 || row >= GetRows()) return;
    auto& target = defaults_[size_t(row)];
    // With 8 columns, a span of 5 replaces the first five defaults and keeps the last three; a
    // longer span is cut off.
    std::copy_n(values.begin(), std::min(values.size(), target.size()), target.begin());
}

bool TKuvMatrix::ApplyDefaults(bool write) {
    // values_ already holds the defaults before SetRows runs, so they stay in memory even when the
    // write fails.
    values_ = defaults_;
    return write ? SetRows(values_) : true;
}

bool TKuvMatrix::SaveToText(TIniText* text) {
    PrepareText();
    if (!text) return false;
    for (int r = 0; r < GetRows(); ++r) SaveKey(text, r, values_[size_t(r)].data(), GetColumns());
    return true;
}

bool TKuvMatrix::LoadFromText(const TIniText* text) {
    PrepareText();
    // Rows with no key in the text, or any call with a null text, end up with the defaults.
    ApplyDefaults(false);
    if (text)
        for (int r = 0; r < GetRows(); ++r) LoadKey(text, r, values_[size_t(r)].data(), GetColumns());
    return true;
}

}  // namespace kuv
