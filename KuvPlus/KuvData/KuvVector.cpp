/*
 * Holds a one-dimensional item of `count` ints as two vectors of the same size: the values moved
 * to and from the unit, and the defaults they can be reset to. Reads and writes go through the
 * base class's ReadRule and WriteRule. SetValues and SetValue also pass a second step that stores
 * the new data in `values_`; the header says it runs on success. The constructor calls Allocate,
 * so both vectors are sized before any other call.
 */
#include "KuvPlus/KuvData/KuvVector.h"

#include <algorithm>

namespace kuv {

TKuvVector::TKuvVector(TProtoKuv* proto, int code, int count) : TKuvSerialData(proto, code) {
    SetShape(count, 1, true, count);
    Allocate();
}

void TKuvVector::Allocate() {
    Release();
    // Both vectors get exactly `count` zeros; InRange, the size check in SetValues and the raw
    // `data()` pointers passed to the protocol all rely on this length.
    values_.assign(size_t(GetElementCount()), 0);
    defaults_.assign(size_t(GetElementCount()), 0);
    allocated_ = true;
}

void TKuvVector::Release() {
    values_.clear();
    defaults_.clear();
    allocated_ = false;
}

int TKuvVector::GetValue(int index) const { return InRange(index) ? values_[size_t(index)] : 0; }

bool TKuvVector::ReadFromEcu() {
    return ReadRule(true, [this] { return proto_->ReadItem(GetDescriptor(), values_.data()); });
}

bool TKuvVector::WriteToEcu() {
    return WriteRule([this] { return proto_->WriteItemArray(GetDescriptor(), values_.data()); }, {});
}

bool TKuvVector::SetValues(std::span<const int> values) {
    if (values.size() != values_.size()) return false;
    // The copy is needed because ApplyDefaults passes `values_` itself as the span. Writing and
    // then assigning from a separate vector stays valid even when the span views `values_`.
    const std::vector<int> copy(values.begin(), values.end());
    return WriteRule([&] { return proto_->WriteItemArray(GetDescriptor(), copy.data()); },
                     [&] { values_ = copy; });
}

bool TKuvVector::SetValue(int value, int index) {
    if (!InRange(index)) return false;
    return WriteRule([&] { return proto_->WriteItemElement(GetDescriptor(), index, value); },
                     [&] { values_[size_t(index)] = value; });
}

void TKuvVector::SetDefault(int index, int value) {
    if (InRange(index)) defaults_[size_t(index)] = value;
}

void TKuvVector::SetDefaults(std::span<const int> values) {
    // With count 4, six values fill all four defaults and the rest are dropped; two values fill
    // slots 0 and 1, and slots 2 and 3 keep their old defaults.
    std::copy_n(values.begin(), std::min(values.size(), defaults_.size()), defaults_.begin());
}

bool TKuvVector::ApplyDefaults(bool write) {
    // The values are replaced by the defaults before any write, so `values_` holds the defaults
    // whatever the write returns.
    values_ = defaults_;
    return write ? SetValues(values_) : true;
}

bool TKuvVector::SaveToText(TIniText* text) {
    PrepareText();
    if (!text) return false;
    SaveKey(text, 0, values_.data(), GetElementCount());
    return true;
}

bool TKuvVector::LoadFromText(const TIniText* text) {
    PrepareText();
    // Values start from the defaults, so a null text still yields true with every value at its
    // default.
    ApplyDefaults(false);
    if (text) LoadKey(text, 0, values_.data(), GetElementCount());
    return true;
}

}  // namespace kuv
