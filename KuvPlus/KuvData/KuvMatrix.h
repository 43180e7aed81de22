// A table ECU item of rows x columns (each 1..255), moved on the link one
// row at a time in array form (ReadItemIndexed / WriteItemRow with the row
// number), or one cell with WriteItemCell.
#pragma once

#include "KuvPlus/KuvData/KuvSerialData.h"

#include <span>
#include <vector>

namespace kuv {

class TKuvMatrix : public TKuvSerialData {
public:
    using TRows = std::vector<std::vector<int>>;

    TKuvMatrix(TProtoKuv* proto, int code, int rows, int columns);
    ~TKuvMatrix() override { Release(); }

    void Allocate() override;
    void Release() override;
    int GetByteSize() const override { return GetElementWidth() * GetRows() * GetColumns(); }
    // Rows 0, 1, 2 ... until the first row that fails.
    bool ReadFromEcu() override;
    bool WriteToEcu() override;
    bool ApplyDefaults(bool write) override;
    bool SaveToText(TIniText* text) override;
    bool LoadFromText(const TIniText* text) override;

    int GetRows() const { return GetElementCount(); }
    int GetColumns() const { return GetColumnCount(); }
    // 0 outside the table.
    int GetValue(int row, int column) const;
    std::vector<int> GetRow(int row) const;
    const TRows& GetAllRows() const { return values_; }
    // False at once outside the table; else write rule with WriteItemCell.
    bool SetValue(int value, int row, int column);
    // WriteItemRow for each row in turn, stopping at the first failure; the
    // rows are kept only when every row was written (or while offline).
    // False at once when `rows` does not have the table's shape.
    bool SetRows(const TRows& rows);
    // Read rule for one row, without applying the defaults first.
    bool ReadRowFromEcu(int row);
    // Write rule for one row of the values held.
    bool WriteRowToEcu(int row);

    const TRows& GetDefaultRows() const { return defaults_; }
    void SetDefaultRow(int row, std::span<const int> values);  // copies up to columns values

private:
    bool InTable(int row, int column) const {
        return row >= 0 && row < GetRows() && column >= 0 && column < GetColumns();
    }
    TRows values_;
    TRows defaults_;
};

}  // namespace kuv
