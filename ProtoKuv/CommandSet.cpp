// The protocol object's command set: identity, connection, the general
// system command and the item reads and writes (slots 36-48, 54-56). Each
// command is one exchange of the link layer; request bytes: CommandSet.h.
#include "ProtoKuv/KuvProtocol.h"

#include <algorithm>

namespace kuv::proto {

namespace {

constexpr int kMaxValues = 256;  // more than any count byte can announce

int ElementValue(const uint8_t* bytes, bool word, bool isSigned) {
    if (word) {
        const uint16_t v = uint16_t(bytes[0] | (bytes[1] << 8));
        return isSigned ? int(int16_t(v)) : int(v);
    }
    return isSigned ? int(int8_t(bytes[0])) : int(bytes[0]);
}

// Appends `value` as 1 or 2 bytes, low byte first; only the low bits travel.
void AppendValue(std::vector<uint8_t>& out, int value, bool word) {
    out.push_back(uint8_t(value & 0xFF));
    if (word) out.push_back(uint8_t((value >> 8) & 0xFF));
}

// How the data of an item read's answer splits into values, given its count
// byte. Array form: the count gives the elements (bytes, or words rounded
// down). One value: a word only when the item has words and the unit sent
// two bytes.
struct TValueLayout {
    TValueLayout(bool array, bool word, int count)
        : Width(array ? (word ? 2 : 1) : (word && count == 2 ? 2 : 1)), Elements(array ? count / Width : 1) {}
    int Width;
    int Elements;
};

}  // namespace

bool TProtoKUV::Connected() const { return ConnectedFlag && Device->IsPortOpen(); }

bool TProtoKUV::OpenReporting(bool reportMissing) {
    if (OpenDevice(reportMissing)) return true;
    const TPortError& error = Device->PortError();
    if (NotifyTarget && (reportMissing || error.Kind != TPortFailure::NoSuchPort)) {
        const std::string text = PortErrorText(error);
        NotifyTarget->Send(WM_PROTO_PORT_ERROR, Device->GetComPort(), reinterpret_cast<intptr_t>(text.c_str()));
    }
    return false;
}
bool TProtoKUV::IsConnected() { return ConnectedFlag; }
int TProtoKUV::GetErrorFlags() { return ErrorFlags; }

// --- identity and connection -------------------------------------------------------

bool TProtoKUV::IdentityExchange(TKuvIdentity* identity) {
    return Exchange({kGroupSystem, kCmdIdentity}, [](int count) { return count; },
                    [this, identity](const uint8_t* data, int count) {
                        // An identity is four bytes, or six from units that
                        // also name the application of their boot loader.
                        // Any other count is no identity: it fails as its
                        // checksum would, read as four or six.
                        if (count != kIdentityBytes && count != kLongIdentityBytes) {
                            ErrorFlags |= efChecksum;
                            return false;
                        }
                        // Bytes 4 and 5 come only from units that send six;
                        // otherwise they keep what the caller put there.
                        if (identity) std::copy(data, data + count, reinterpret_cast<uint8_t*>(identity));
                        return true;
                    });
}

bool TProtoKUV::StatusExchange(uint8_t command, uint8_t& status) {
    return Exchange({kGroupSystem, command}, [](int) { return 1; }, [&status](const uint8_t* data, int) {
        status = data[0];
        return true;
    });
}

bool TProtoKUV::ReadIdentity(TKuvIdentity& identity) {
    if (!Device->IsPortOpen() && !OpenReporting()) return false;
    return IdentityExchange(&identity);
}

bool TProtoKUV::Connect() {
    if (!Device->IsPortOpen() && !OpenReporting()) return false;
    ConnectedFlag = false;
    Connecting = true;
    Trace_.BeginConnection(Clock->NowMs());
    const uint8_t key = kConnectKey;
    const bool ok = PlainExchange({kGroupSystem, kCmdConnect, &key, 1});
    ConnectedFlag = ok && ErrorFlags == 0;
    if (!ConnectedFlag) CloseDevice();
    Notify(ConnectedFlag ? kStatusConnected : kStatusDisconnected);
    Connecting = false;
    return ConnectedFlag;
}

void TProtoKUV::Disconnect() {
    if (Connected()) {
        // One attempt only: the unit may already be gone.
        int count = 0;
        if (!(RequestAnswer({kGroupSystem, kCmdDisconnect}, count) && CheckChecksum())) ErrorFlags |= efNoAnswer;
        EndAttempt();
    }
    ConnectedFlag = false;
    CloseDevice();
    Notify(kStatusDisconnected);
}

bool TProtoKUV::ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) {
    if (!Connected() || !length) return false;
    const int sent = *length;
    if (sent > 0 && !buffer) {
        ErrorFlags = efShortTransfer;  // no payload to send; nothing is sent
        return false;
    }
    return Exchange({kGroupSystem, command, buffer, sent}, [](int count) { return count; },
                    [buffer, length, capacity](const uint8_t* data, int count) {
                        if (buffer) std::copy(data, data + std::clamp(std::min(count, capacity), 0, count), buffer);
                        *length = count;
                        return true;
                    });
}

// --- item reads ---------------------------------------------------------------------

bool TProtoKUV::ReadValues(int32_t descriptor, uint8_t group, const uint8_t* payload, int length, int* values) {
    if (!Connected() || !values) return false;
    const bool array = descriptor & kDescArray;
    const bool word = descriptor & kDescWord;
    const bool isSigned = descriptor & kDescSigned;
    const int capacity = DescCount(descriptor);
    if (array) group = uint8_t(group + (kGroupReadArray - kGroupReadValue));
    return Exchange(
        {group, DescCode(descriptor), payload, length},
        [array, word](int count) {
            const TValueLayout layout(array, word, count);
            return layout.Elements * layout.Width;
        },
        [array, word, isSigned, capacity, values](const uint8_t* data, int count) {
            const TValueLayout layout(array, word, count);
            const int stored = array ? std::min(layout.Elements, capacity) : 1;
            for (int i = 0; i < stored; ++i) values[i] = ElementValue(data + i * layout.Width, layout.Width == 2, isSigned);
            return true;
        });
}

bool TProtoKUV::ReadItem(int32_t descriptor, int* values) {
    return ReadValues(descriptor, kGroupReadValue, nullptr, 0, values);
}

bool TProtoKUV::ReadItemIndexed(int32_t descriptor, int* values, int index) {
    const uint8_t payload[] = {uint8_t(index)};
    return ReadValues(descriptor, kGroupReadValue, payload, 1, values);
}

bool TProtoKUV::ReadItemCell(int32_t descriptor, int* value, int row, int column) {
    const uint8_t payload[] = {uint8_t(row), uint8_t(column)};
    // A single cell is never array form, whatever the descriptor says.
    return ReadValues(descriptor & ~kDescArray, kGroupReadValue, payload, 2, value);
}

bool TProtoKUV::ReadBlock(uint8_t code, uint8_t* buffer, int* length) {
    if (!Connected() || !length) return false;
    const int capacity = buffer ? std::max(*length, 0) : 0;
    return Exchange({kGroupReadBlock, code}, [](int count) { return count; },
                    [buffer, length, capacity](const uint8_t* data, int count) {
                        std::copy(data, data + std::min(count, capacity), buffer);
                        *length = count;
                        return true;
                    });
}

bool TProtoKUV::WaitForItemReady(int32_t descriptor, int timeoutMs) {
    if (!Connected()) return false;
    const int64_t timeout = std::max(timeoutMs, 0);
    // Room for a whole vector, in case the descriptor names one; the first
    // element is the one that reports readiness.
    std::vector<int> values(kMaxValues, 0);
    ReadItem(descriptor, values.data());
    const int64_t start = Clock->NowMs();
    while (values[0] != kReadyValue && Clock->NowMs() - start < timeout) {
        Clock->SleepMs(kReadyPollMs);
        ReadItem(descriptor, values.data());
    }
    return values[0] == kReadyValue;
}

// --- item writes --------------------------------------------------------------------
// Offline, a write is a purely local edit: true, nothing sent.

bool TProtoKUV::WriteValues(int32_t descriptor, uint8_t group, std::vector<uint8_t> payload) {
    return PlainExchange({group, DescCode(descriptor), payload.data(), int(payload.size())});
}

bool TProtoKUV::WriteItem(int32_t descriptor, int value) {
    if (!Connected()) return true;
    std::vector<uint8_t> payload;
    AppendValue(payload, value, descriptor & kDescWord);
    return WriteValues(descriptor, kGroupWriteValue, std::move(payload));
}

bool TProtoKUV::WriteItemElement(int32_t descriptor, int index, int value) {
    if (!Connected()) return true;
    std::vector<uint8_t> payload {uint8_t(index)};
    AppendValue(payload, value, descriptor & kDescWord);
    return WriteValues(descriptor, kGroupWriteValue, std::move(payload));
}

bool TProtoKUV::WriteItemCell(int32_t descriptor, int row, int column, int value) {
    if (!Connected()) return true;
    std::vector<uint8_t> payload {uint8_t(row), uint8_t(column)};
    AppendValue(payload, value, descriptor & kDescWord);
    return WriteValues(descriptor, kGroupWriteValue, std::move(payload));
}

bool TProtoKUV::WriteItemArray(int32_t descriptor, const int* values) {
    if (!Connected()) return true;
    const int n = DescCount(descriptor);
    if (n > 0 && !values) return false;
    std::vector<uint8_t> payload;
    for (int i = 0; i < n; ++i) AppendValue(payload, values[i], descriptor & kDescWord);
    return WriteValues(descriptor, kGroupWriteArray, std::move(payload));
}

bool TProtoKUV::WriteItemRow(int32_t descriptor, const int* values, int row) {
    if (!Connected()) return true;
    const int n = DescCount(descriptor);
    if (n > 0 && !values) return false;
    std::vector<uint8_t> payload {uint8_t(row)};
    for (int i = 0; i < n; ++i) AppendValue(payload, values[i], descriptor & kDescWord);
    return WriteValues(descriptor, kGroupWriteArray, std::move(payload));
}

}  // namespace kuv::proto
