// A one-dimensional ECU item of 1..255 elements, moved as a whole with
// ReadItem / WriteItemArray, or one element with WriteItemElement.
#pragma once

#include "KuvPlus/KuvData/KuvSerialData.h"

#include <span>
#include <vector>

namespace kuv {

class TKuvVector : public TKuvSerialData {
public:
    TKuvVector(TProtoKuv* proto, int code, int count);
    ~TKuvVector() override { Release(); }

    void Allocate() override;
    void Release() override;
    int GetByteSize() const override { return GetElementWidth() * GetElementCount(); }
    bool ReadFromEcu() override;
    bool WriteToEcu() override;
    bool ApplyDefaults(bool write) override;
    bool SaveToText(TIniText* text) override;
    bool LoadFromText(const TIniText* text) override;

    std::vector<int> GetValues() const { return values_; }
    // 0 outside 0..count-1.
    int GetValue(int index) const;
    // Write rule with WriteItemArray; all values kept on success. False at
    // once when `values` does not hold exactly count elements.
    bool SetValues(std::span<const int> values);
    // False at once outside 0..count-1; else write rule with WriteItemElement.
    bool SetValue(int value, int index);

    std::vector<int> GetDefaults() const { return defaults_; }
    void SetDefault(int index, int value);     // ignored outside 0..count-1
    void SetDefaults(std::span<const int> values);  // copies up to count values

private:
    bool InRange(int index) const { return index >= 0 && index < GetElementCount(); }
    std::vector<int> values_;
    std::vector<int> defaults_;
};

}  // namespace kuv
