// The simulated unit's public surface for its identity, item memory and
// status values; the rest of what it does: EcuSimUnit.h.
#include "tools/ecusim/EcuSimUnit.h"

namespace kuv::ecusim {

// Builds a positive answer: 0x53, the count, the data, and then Sum over all the bytes before it.
// Data longer than kMaxAnswerData is cut first, so the count byte matches what is sent; data {7}
// gives 0x53, 1, 7 and the sum byte.
std::vector<uint8_t> Positive(std::vector<uint8_t> data) {
    if (data.size() > kMaxAnswerData) data.resize(kMaxAnswerData);
    std::vector<uint8_t> a(data.size() + 3);
    a[0] = kAnswerPositive;
    a[1] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), a.begin() + 2);
    a.back() = Sum(a.data(), a.size() - 1);
    return a;
}

// The identity, its length and the boot status are copied out of the options, so later setters
// change these live copies and leave m.opt as given. Program code 3 selects the boot loader: the
// unit starts there and its stored program code becomes 0x60.
TEcuSim::TEcuSim(TEcuSimOptions options) : impl_(std::make_unique<TImpl>()) {
    TImpl& m = *impl_;
    m.opt = std::move(options);
    m.identity = m.opt.Identity;
    m.sixBytes = m.opt.SixByteIdentity;
    m.bootStatus = m.opt.BootStatus;
    if (m.opt.StartInBootLoader || m.identity.Program == 3) {
        m.mode = TMode::BootLoader;
        if (m.identity.Program == 3) m.identity.Program = 0x60;
    }
    // An empty option serial keeps the default serial that the fresh memory already holds.
    if (!m.opt.UnitSerial.empty()) m.SetSerialLocked(m.opt.UnitSerial);
}

// Stop runs while impl_ still exists.
TEcuSim::~TEcuSim() { Stop(); }

bool TEcuSim::IsConnected() const {
    std::lock_guard lk(impl_->mu);
    return impl_->connected;
}

void TEcuSim::SetIdentity(const TSimIdentity& identity, bool sixBytes) {
    std::lock_guard lk(impl_->mu);
    impl_->identity = identity;
    impl_->sixBytes = sixBytes;
}

TSimIdentity TEcuSim::Identity() const {
    std::lock_guard lk(impl_->mu);
    return impl_->identity;
}

// Copies the item's layout under the lock and gives nullopt for an unknown code. HasItem is built
// on this, so it takes the lock only once.
std::optional<TEcuSim::TShape> TEcuSim::Shape(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item) return std::nullopt;
    return TShape{item->Rows, item->Columns, item->Width, item->Table, item->Vector, item->ReadOnly};
}

bool TEcuSim::HasItem(uint8_t code) const { return Shape(code).has_value(); }

void TEcuSim::RemoveItem(uint8_t code) {
    std::lock_guard lk(impl_->mu);
    impl_->memory.Remove(code);
}

// Returns a copy, so callers hold nothing that the serving thread may change later. An unknown
// code gives an empty vector.
std::vector<int> TEcuSim::Values(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    return item ? item->Values : std::vector<int>{};
}

// Replaces the whole item only when the size matches exactly. Each value is masked to the width,
// so 0x1FF written into a byte item stores 0xFF.
bool TEcuSim::SetValues(uint8_t code, const std::vector<int>& values) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || values.size() != item->Values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) item->Values[i] = values[i] & item->Mask();
    return true;
}

// -1 means an unknown code or an index outside 0..Count()-1. It cannot be mistaken for a stored
// value, because masking never leaves a negative one.
int TEcuSim::Value(uint8_t code, int index) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item || index < 0 || index >= item->Count()) return -1;
    return item->Values[size_t(index)];
}

bool TEcuSim::SetValue(uint8_t code, int index, int value) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || index < 0 || index >= item->Count()) return false;
    item->Values[size_t(index)] = value & item->Mask();
    return true;
}

// Values are stored row by row: in an 8-column table, cell [2][3] is element 2 * 8 + 3 = 19.
int TEcuSim::Cell(uint8_t code, int row, int column) const {
    std::lock_guard lk(impl_->mu);
    const TSimItem* item = impl_->memory.Find(code);
    if (!item || row < 0 || row >= item->Rows || column < 0 || column >= item->Columns) return -1;
    return item->Values[size_t(row * item->Columns + column)];
}

bool TEcuSim::SetCell(uint8_t code, int row, int column, int value) {
    std::lock_guard lk(impl_->mu);
    TSimItem* item = impl_->memory.Find(code);
    if (!item || row < 0 || row >= item->Rows || column < 0 || column >= item->Columns) return false;
    item->Values[size_t(row * item->Columns + column)] = value & item->Mask();
    return true;
}

// Writes each value with PutValue at the item's width, which is the form the raw block read sends.
// An unknown code gives no bytes.
std::vector<uint8_t> TEcuSim::RawBytes(uint8_t code) const {
    std::lock_guard lk(impl_->mu);
    std::vector<uint8_t> out;
    if (const TSimItem* item = impl_->memory.Find(code))
        for (int v : item->Values) PutValue(out, v, item->Width);
    return out;
}

// Reads through Values, which takes the lock itself, so this method does not lock.
std::vector<uint8_t> TEcuSim::UnitSerial() const {
    std::vector<uint8_t> out;
    for (int v : Values(kCodeUnitSerial)) out.push_back(uint8_t(v));
    return out;
}

void TEcuSim::SetUnitSerial(const std::vector<uint8_t>& serial) {
    std::lock_guard lk(impl_->mu);
    impl_->SetSerialLocked(serial);
}

// These status setters go through SetValue, so they mask to the item width and do nothing for a
// removed item.
void TEcuSim::SetInitRequest(int value) { SetValue(kCodeInitRequest, 0, value); }
// Writes the byte directly and clears readyPending under the same lock.
void TEcuSim::SetRunState(int value) {
    std::lock_guard lk(impl_->mu);
    impl_->readyPending = false;
    if (TSimItem* rs = impl_->memory.Find(kCodeRunState)) rs->Values[0] = value & 0xFF;
}
void TEcuSim::SetConnectStatus(int value) { SetValue(kCodeConnectStatus, 0, value); }
void TEcuSim::SetRequiredToolVersion(int value) { SetValue(kCodeRequiredToolVersion, 0, value); }
void TEcuSim::SetInterfaceVersion(int value) { SetValue(kCodeInterfaceVersion, 0, value); }

// The serial is saved before ResetAll and put back afterwards, so a serial set through the options
// or SetUnitSerial survives while every other item returns to its factory content.
void TEcuSim::ResetMemory() {
    std::lock_guard lk(impl_->mu);
    const std::vector<int> serial = impl_->memory.Find(kCodeUnitSerial)->Values;
    impl_->memory.ResetAll();
    impl_->memory.Find(kCodeUnitSerial)->Values = serial;
    impl_->readyPending = false;
}

}  // namespace kuv::ecusim
