// A scalar ECU item: one value, moved with ReadItem / WriteItem.
#pragma once

#include "KuvPlus/KuvData/KuvSerialData.h"

namespace kuv {

class TKuvNumber : public TKuvSerialData {
public:
    TKuvNumber(TProtoKuv* proto, int code);
    ~TKuvNumber() override { Release(); }

    void Allocate() override;
    void Release() override;
    int GetByteSize() const override { return GetElementWidth(); }
    bool ReadFromEcu() override;
    bool WriteToEcu() override;
    bool ApplyDefaults(bool write) override;
    bool SaveToText(TIniText* text) override;
    bool LoadFromText(const TIniText* text) override;

    int GetValue() const { return value_; }
    // Write rule with WriteItem; the value is kept on success.
    bool SetValue(int value);
    int GetDefault() const { return default_; }
    void SetDefault(int value) { default_ = value; }

private:
    int value_ = 0;
    int default_ = 0;
};

}  // namespace kuv
