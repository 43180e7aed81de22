// The parameter editor's value rules over any item memory: the input gives
// the sub-model, every element of every item (a value the tables look for,
// a byte, a 16-bit word as the unit sends it or sign-extended as a
// configuration text gives it), and
// which of the unit's writes fail (and whether the link then drops). Every
// control of every page is shown, and every choice of every control
// written: what a control shows must be one of its values, and a choice
// whose writes all went through must show as that choice again.
#include "FuzzTarget.h"
#include "KuvPlus/IoData/ParamRules.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "tests/support/ProtoStub.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace kuv;

// The input, byte by byte. A short input is read again and again, each
// round changed by its number, so that every item gets varied values.
class TInput {
public:
    TInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (size_ == 0) return 0;
        const size_t round = at_ / size_;
        return uint8_t(data_[at_++ % size_] ^ (round * 0x9D));
    }
    int Word() { return Byte() | Byte() << 8; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class TQuietUi final : public TUiServices {
public:
    std::string ApplicationTitle() const override { return "KUV-Plus"; }
    void ProcessPendingEvents() override {}
    void Terminate() override {}

protected:
    TMsgResult ShowMessageBox(TMsgKind, const std::string&, const std::string&, TMsgButtons,
                              TMsgResult defaultAnswer) override {
        return defaultAnswer;
    }
};

// A connected unit whose writes fail as the input says: refused (the item
// becomes unavailable) or unanswered, and the link may drop after it.
class TFuzzProto final : public kuv::test::TProtoStub {
public:
    TInput* input = nullptr;
    bool connected = false;
    int failures = 0;
    bool refused = false;  // an item became unavailable: its writes are skipped from then on

    bool IsConnected() override { return connected; }
    bool IsPortOpen() override { return connected; }
    int GetErrorFlags() override { return flags_; }
    bool WriteItem(int32_t, int) override { return Answer(); }
    bool WriteItemArray(int32_t, const int*) override { return Answer(); }
    bool WriteItemElement(int32_t, int, int) override { return Answer(); }
    bool WriteItemCell(int32_t, int, int, int) override { return Answer(); }
    bool WriteItemRow(int32_t, const int*, int) override { return Answer(); }

private:
    bool Answer() {
        const uint8_t b = input->Byte();
        flags_ = 0;
        if (b < 0xF0) return true;
        ++failures;
        flags_ = b & 1 ? efRefused : efNoAnswer;
        refused = refused || (b & 1);
        if (b & 2) connected = false;
        return false;
    }
    int flags_ = 0;
};

struct TModule {
    TQuietUi ui;
    TFuzzProto proto;
    std::unique_ptr<TStreamDati> data;

    TModule() {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kuv-param-rules-fuzz";
        std::filesystem::create_directories(folder);
        TStreamDatiSetup setup;
        setup.programFolder = folder.string() + "/";
        const std::string docs = folder.string();
        setup.documentsFolder = [docs] { return std::optional<std::string>(docs); };
        setup.protocolObject = &proto;
        data = std::make_unique<TStreamDati>(ui, setup);
    }
};

// Values the pages' tables look for, and the edges of a 16-bit element.
constexpr int kTableValues[] = {0,  1,  2,  3,  4,  7,   8,   12,  16,  17,   25,     28,     30,
                                64, 96, 100, 192, 255, 480, 512, 600, 1504, 0x7FFF, 0x8000, 0xFFFF};

// One element as the unit or a configuration text may give it: a value of
// the tables, a byte, a 16-bit word, or a word sign-extended (from text).
int ElementValue(TInput& input) {
    switch (const uint8_t kind = input.Byte(); kind & 3) {
        case 0: return kTableValues[(kind >> 2) % std::size(kTableValues)];
        case 1: return input.Byte();
        case 2: return input.Word();
        default: return int(int16_t(uint16_t(input.Word())));
    }
}

// Every element of every item from the input, with the link down so that
// nothing is written.
void LoadItems(TStreamDati& data, TInput& input) {
    for (const TStreamDati::TCatalogItem& entry : data.Items()) {
        if (auto* number = dynamic_cast<TKuvNumber*>(entry.Item)) {
            number->SetValue(ElementValue(input));
        } else if (auto* vector = dynamic_cast<TKuvVector*>(entry.Item)) {
            for (int i = 0; i < vector->GetElementCount(); ++i) vector->SetValue(ElementValue(input), i);
        } else if (auto* matrix = dynamic_cast<TKuvMatrix*>(entry.Item)) {
            const int columns = matrix->GetColumnCount();
            for (int r = 0; r < matrix->GetElementCount() / columns; ++r)
                for (int c = 0; c < columns; ++c) matrix->SetValue(ElementValue(input), r, c);
        }
    }
}

[[noreturn]] void Finding() { __builtin_trap(); }

// What a control shows is one of its values.
void CheckShown(const TParamRule& rule, double shown) {
    switch (rule.kind) {
        case TParamKind::Check:
            if (shown != 0 && shown != 1) Finding();
            break;
        case TParamKind::List:
            if (shown != std::floor(shown) || shown < -1 || shown >= rule.items) Finding();
            break;
        case TParamKind::Number:
            if (!std::isfinite(shown)) Finding();
            break;
        case TParamKind::Counter:
            if (shown != std::floor(shown) || shown < 0 || shown > 65535) Finding();
            break;
    }
}

// Every value the control can be confirmed with: both states, every item
// and no selection, a number from the input as Enter makes it.
void WriteEveryChoice(TStreamDati& data, TFuzzProto& proto, TInput& input, const TParamRule& rule) {
    if (!rule.write) return;
    const int choices = rule.kind == TParamKind::Check ? 2 : rule.kind == TParamKind::List ? rule.items : 0;
    for (int choice = rule.kind == TParamKind::List ? -1 : 0; choice < choices; ++choice) {
        const int failuresBefore = proto.failures;
        rule.write(data, rule.tag, choice);
        const double shown = ParamValue(rule, data);
        CheckShown(rule, shown);
        if (choice >= 0 && proto.failures == failuresBefore && !proto.refused && shown != choice) Finding();
    }
    if (rule.kind == TParamKind::Number) {
        const double typed = double(int16_t(uint16_t(input.Word()))) / double(1 + input.Byte());
        rule.write(data, rule.tag, ConfirmNumber(typed, rule.number));
        CheckShown(rule, ParamValue(rule, data));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static TModule module;
    TStreamDati& data = *module.data;
    TFuzzProto& proto = module.proto;
    TInput input(bytes, size);
    proto.input = &input;

    // Every item available again at its defaults, then the input's values.
    proto.connected = false;
    proto.failures = 0;
    proto.refused = false;
    for (const TStreamDati::TCatalogItem& entry : data.Items()) entry.Item->ReadFromEcu();
    LoadItems(data, input);
    data.EcuSubModel->SetValue(input.Byte() % 2 ? 3 + input.Byte() % 5 : input.Byte());
    for (const TParamPage& page : ParamPages()) {
        for (const TParamRule& rule : page.rules) {
            CheckShown(rule, ParamValue(rule, data));
            ParamVisible(page, rule, data);
            ParamEnabled(rule, data);
        }
    }
    proto.connected = true;
    for (const TParamPage& page : ParamPages())
        for (const TParamRule& rule : page.rules) WriteEveryChoice(data, proto, input, rule);
    return 0;
}
