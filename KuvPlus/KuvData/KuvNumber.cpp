/*
 * Keeps one value and its default, reading with ReadItem directly into value_ under the read rule.
 * A new value is kept only through the write rule's store step, after WriteItem succeeds or while
 * offline.
 */
#include "KuvPlus/KuvData/KuvNumber.h"

namespace kuv {

TKuvNumber::TKuvNumber(TProtoKuv* proto, int code) : TKuvSerialData(proto, code) {
    // Not array form, with a transfer count of 0, so the descriptor holds only the code and the
    // width bit.
    SetShape(1, 1, false, 0);
    Allocate();
}

void TKuvNumber::Allocate() {
    value_ = 0;
    default_ = 0;
    allocated_ = true;
}

void TKuvNumber::Release() { allocated_ = false; }

bool TKuvNumber::ReadFromEcu() {
    return ReadRule(true, [this] { return proto_->ReadItem(GetDescriptor(), &value_); });
}

bool TKuvNumber::WriteToEcu() {
    return WriteRule([this] { return proto_->WriteItem(GetDescriptor(), value_); }, {});
}

bool TKuvNumber::SetValue(int value) {
    return WriteRule([&] { return proto_->WriteItem(GetDescriptor(), value); },
                     [&] { value_ = value; });
}

bool TKuvNumber::ApplyDefaults(bool write) {
    value_ = default_;
    // value_ takes the default before the send, so a failed write still leaves the default in
    // memory.
    return write ? SetValue(value_) : true;
}

bool TKuvNumber::SaveToText(TIniText* text) {
    PrepareText();
    if (!text) return false;
    SaveKey(text, 0, &value_, 1);
    return true;
}

bool TKuvNumber::LoadFromText(const TIniText* text) {
    PrepareText();
    ApplyDefaults(false);
    // A scalar's single key uses row 0.
    if (text) LoadKey(text, 0, &value_, 1);
    return true;
}

}  // namespace kuv
