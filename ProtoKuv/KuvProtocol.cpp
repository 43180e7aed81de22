#include "KuvProtocol.h"

#include <algorithm>
#include <vector>

namespace kuv::proto {

namespace {

// Default message texts (Windows-1252, like those given to SetMessageText).
const char* const kDefaultMessageTexts[kMessageTextCount] = {
    "Impossibile settare correttamente la comunicazione. Possibili problemi di comunicazione",
    "Il dispositivo \xE8 disconnesso \xE8 non risponde correttamente, errore",
    "Provare a riconnettersi?",
    "Operazione fallita, dispositivo non connesso.",
    "Il dispositivo \xE8 stato disconnesso per troppi errori di comunicazione.",
    "Il dispositivo \xE8 disconnesso e non \xE8 stato possibile ripristinare automaticamente la connessione.",
};

// The device starts on COM1: index -1 is out of range and becomes 0.
constexpr int kInitialPortIndex = -1;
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

}  // namespace

TProtoKUV::TProtoKUV() : TProtoKUV(CreateSerialPort()) {}

TProtoKUV::TProtoKUV(std::unique_ptr<TSerialPort> port, TClock& clock)
    : Device(std::make_unique<TKuvDevice>(kInitialPortIndex, kDefaultBaudRate, 0, 0, &ErrorFlags,
                                          std::move(port))),
      Clock(&clock) {
    for (int i = 0; i < kMessageTextCount; ++i) MessageTexts[size_t(i)] = kDefaultMessageTexts[i];
}

TProtoKUV::~TProtoKUV() = default;  // the device closes the port

// --- serial device -------------------------------------------------------------

int TProtoKUV::GetComPort() { return Device->GetComPort(); }
int TProtoKUV::SetComPort(int port) { return Device->SetComPort(port); }
int TProtoKUV::GetBaudRate() { return Device->GetBaudRate(); }
int TProtoKUV::SetBaudRate(int baud) { return Device->SetBaudRate(baud); }
void TProtoKUV::SetDtrControl(int mode) { Device->SetDtrControl(mode); }
void TProtoKUV::SetRtsControl(int mode) { Device->SetRtsControl(mode); }
bool TProtoKUV::SetReadInterval(int ms) { return Device->SetReadInterval(ms); }
int TProtoKUV::GetReadInterval() { return Device->GetReadInterval(); }
bool TProtoKUV::OpenPort() { return Device->OpenPort(); }
void TProtoKUV::ClosePort() { Device->ClosePort(); }
bool TProtoKUV::IsPortOpen() { return Device->IsPortOpen(); }
bool TProtoKUV::ReadBytes(uint8_t* buffer, int count, int firstByteTimeoutMs) {
    return Device->ReadBytes(buffer, count, firstByteTimeoutMs);
}
bool TProtoKUV::WriteBytes(const uint8_t* buffer, int count) { return Device->WriteBytes(buffer, count); }
int TProtoKUV::GetInputCount() { return Device->GetInputCount(); }
bool TProtoKUV::SetDtr(bool on) { return Device->SetDtr(on); }
bool TProtoKUV::SetRts(bool on) { return Device->SetRts(on); }
bool TProtoKUV::GetCts() { return Device->GetCts(); }

// --- owner services ------------------------------------------------------------

void TProtoKUV::SetNotifyWindow(TNotifyTarget* target) { NotifyTarget = target; }

void TProtoKUV::SetMessageText(const char* text, int index) {
    if (index >= 0 && index < kMessageTextCount) MessageTexts[size_t(index)] = text ? text : "";
}

void TProtoKUV::SuspendAutoDisconnect() { Quiet = true; }
void TProtoKUV::ResumeAutoDisconnect() { Quiet = false; }
void TProtoKUV::SetAnswerTimeout(int ms) {
    if (ms > 0) AnswerTimeout = ms;
}
int TProtoKUV::GetAnswerTimeout() { return AnswerTimeout; }
void TProtoKUV::SetDirectMode() { Buffered = false; }
void TProtoKUV::SetBufferedMode() { Buffered = true; }
void TProtoKUV::SetBusyDelay(int ms) {
    if (ms >= 0 && ms <= kMaxBusyDelayMs) BusyDelay = ms;
}
void TProtoKUV::SetRetries(int n) {
    if (n >= 0 && n <= kMaxRetries) Retries = n;
}
int TProtoKUV::GetRetries() { return Retries; }

// --- link primitives -------------------------------------------------------------

bool TProtoKUV::Blocked() const { return (ErrorFlags & (efShortTransfer | efNoAnswer)) != 0; }

uint8_t TProtoKUV::ReceiveByte(int firstByteTimeoutMs) {
    if (!Device->ReadBytes(RxBuffer.data(), 1, firstByteTimeoutMs)) return 0;
    Checksum = uint8_t(Checksum + RxBuffer[0]);
    return RxBuffer[0];
}

uint16_t TProtoKUV::ReceiveWord(int firstByteTimeoutMs) {
    const uint8_t low = ReceiveByte(firstByteTimeoutMs);
    const uint8_t high = ReceiveByte(0);
    return uint16_t(low + 256 * high);
}

void TProtoKUV::BeginFrame() {
    Checksum = 0;
    ErrorFlags = 0;
    TxLength = 0;
}

bool TProtoKUV::PutByte(uint8_t value) {
    if (Blocked()) return false;
    if (Buffered) {
        // Room is kept for the checksum byte; a longer frame cannot be sent.
        if (TxLength >= kFrameBufferBytes - 1) {
            ErrorFlags |= efShortTransfer;
            return false;
        }
        TxBuffer[size_t(TxLength++)] = value;
        Checksum = uint8_t(Checksum + value);
        return true;
    }
    // Direct mode: the byte goes out alone and its echo comes back before
    // the next one; the echo is what the running checksum adds.
    TxBuffer[0] = value;
    if (!Device->WriteBytes(TxBuffer.data(), 1)) return false;
    const uint8_t echo = ReceiveByte(0);
    if (echo != value) {
        ErrorFlags |= efEcho;
        return false;
    }
    return true;
}

bool TProtoKUV::PutWord(uint16_t value) {
    if (Buffered) {
        const bool low = PutByte(uint8_t(value & 0xFF));
        const bool high = PutByte(uint8_t(value >> 8));
        return low && high;
    }
    bool same = true;
    for (const uint8_t b : {uint8_t(value & 0xFF), uint8_t(value >> 8)}) {
        if (Blocked()) return false;
        TxBuffer[0] = b;
        if (!Device->WriteBytes(TxBuffer.data(), 1)) return false;
        uint8_t echo = 0;
        Device->ReadBytes(&echo, 1, 0);
        Checksum = uint8_t(Checksum + b);
        if (echo != b) {
            ErrorFlags |= efEcho;
            same = false;
        }
    }
    return same;
}

bool TProtoKUV::SendFrame(bool appendChecksum) {
    if (Blocked()) return false;
    if (!Buffered) {
        bool ok = true;
        if (appendChecksum) ok = PutByte(Checksum);
        Checksum = 0;
        return ok;
    }
    // Whatever happens, the frame is over: the next one starts empty, so no
    // send ever adds to a frame already sent.
    const int length = TxLength;
    TxLength = 0;
    int sending = length;
    if (appendChecksum) {
        if (sending >= kFrameBufferBytes) {  // PutByte keeps room for it; bounded here too
            ErrorFlags |= efShortTransfer;
            return false;
        }
        TxBuffer[size_t(sending++)] = Checksum;  // not added to the running sum
    }
    // One write for the whole frame, then its echo in one read.
    if (!Device->WriteBytes(TxBuffer.data(), sending) || !Device->ReadBytes(RxBuffer.data(), sending, 0)) return false;
    if (!std::equal(TxBuffer.begin(), TxBuffer.begin() + sending, RxBuffer.begin())) {
        ErrorFlags |= efEcho;
        return false;
    }
    Checksum = 0;
    return true;
}

bool TProtoKUV::CheckChecksum() {
    uint8_t received = 0;
    const bool arrived = Device->ReadBytes(&received, 1, 0);
    const bool right = arrived && received == Checksum;
    Checksum = 0;
    // A checksum that never arrived is a short read, already in the word.
    if (arrived && !right) ErrorFlags |= efChecksum;
    return right;
}

bool TProtoKUV::ReceiveAck() {
    if (Blocked()) return false;
    switch (ReceiveByte(AnswerTimeout)) {
    case kAnswerPositive:
        return true;
    case kAnswerBusy:
        ReceiveByte(0);
        if (CheckChecksum()) {
            Clock->SleepMs(BusyDelay);
            ErrorFlags |= efBusy | efNegative;
        } else {
            ErrorFlags |= efNoAnswer | efNegative;
        }
        return false;
    case kAnswerNegative: {
        ReceiveByte(0);
        const uint8_t reason = ReceiveByte(0);
        if (CheckChecksum())
            ErrorFlags |= (reason & kReasonRefused) ? efRefused : efNegative;
        else
            ErrorFlags |= efNoAnswer | efNegative;
        return false;
    }
    default:
        ErrorFlags |= efNoAnswer | efNegative;
        return false;
    }
}

// --- exchanges -----------------------------------------------------------------

void TProtoKUV::SendRequest(uint8_t group, uint8_t second, const uint8_t* payload, int length) {
    BeginFrame();
    PutByte(uint8_t(group | std::min(length, 7)));
    PutByte(second);
    if (length >= 7) PutByte(uint8_t(length + 1));
    for (int i = 0; i < length; ++i) PutByte(payload[i]);
    SendFrame(true);
}

bool TProtoKUV::RequestAnswer(uint8_t group, uint8_t second, const uint8_t* payload, int length, int& count) {
    SendRequest(group, second, payload, length);
    // An echo mismatch also ends the attempt here, after the first answer byte.
    if (!ReceiveAck() || ErrorFlags != 0) return false;
    count = ReceiveByte(0);
    return ErrorFlags == 0;
}

bool TProtoKUV::ReceiveData(uint8_t* data, int count) {
    for (int i = 0; i < count && !Blocked(); ++i) data[i] = ReceiveByte(0);
    return !Blocked();
}

bool TProtoKUV::ShouldRetry(int& attempt) {
    if (Quiet) {
        // Only a busy unit is asked again; nothing ends the connection.
        if ((ErrorFlags & efBusy) && attempt < Retries) {
            ++attempt;
            return true;
        }
        return false;
    }
    if (ErrorFlags == 0 || (ErrorFlags & efRefused)) return false;
    if (attempt < Retries) {
        ++attempt;
        return true;
    }
    // Connect reports its own failure.
    if (!Connecting) DropConnection();
    return false;
}

void TProtoKUV::DropConnection() {
    ConnectedFlag = false;
    Device->ClosePort();
    if (NotifyTarget) NotifyTarget->Post(WM_PROTO_STATUS, ErrorFlags, kStatusDisconnected);
}

void TProtoKUV::Notify(intptr_t lParam) {
    if (NotifyTarget && !Programming) NotifyTarget->Post(WM_PROTO_STATUS, ErrorFlags, lParam);
}

bool TProtoKUV::PlainExchange(uint8_t group, uint8_t second, const uint8_t* payload, int length) {
    if (length < 0 || length > kMaxPayloadBytes) {
        // Cannot be framed: the extended length is one byte. Nothing is sent.
        ErrorFlags = efShortTransfer;
        return false;
    }
    int attempt = 0;
    for (;;) {
        int count = 0;
        if (RequestAnswer(group, second, payload, length, count) && CheckChecksum()) return true;
        if (!ShouldRetry(attempt)) return false;
    }
}

bool TProtoKUV::StatusExchange(uint8_t command, uint8_t& status) {
    int attempt = 0;
    for (;;) {
        int count = 0;
        if (RequestAnswer(kGroupSystem, command, nullptr, 0, count)) {
            const uint8_t value = ReceiveByte(0);
            if (CheckChecksum()) {
                status = value;
                return true;
            }
        }
        if (!ShouldRetry(attempt)) return false;
    }
}

bool TProtoKUV::Connected() const { return ConnectedFlag && Device->IsPortOpen(); }

bool TProtoKUV::IdentityExchange(TKuvIdentity* identity) {
    int attempt = 0;
    for (;;) {
        int count = 0;
        uint8_t data[kMaxValues] = {};
        if (RequestAnswer(kGroupSystem, kCmdIdentity, nullptr, 0, count) && ReceiveData(data, count) &&
            CheckChecksum()) {
            // An identity is four bytes, or six from units that also name
            // the application of their boot loader. Any other count is no
            // identity: it fails as its checksum would, read as four or six.
            if (count != kIdentityBytes && count != kLongIdentityBytes) {
                ErrorFlags |= efChecksum;
            } else {
                if (identity) {
                    // Bytes 4 and 5 come only from units that send six;
                    // otherwise they keep what the caller put there.
                    uint8_t* record = reinterpret_cast<uint8_t*>(identity);
                    std::copy(data, data + count, record);
                }
                return true;
            }
        }
        if (!ShouldRetry(attempt)) return false;
    }
}

bool TProtoKUV::ReadValues(int32_t descriptor, uint8_t group, const uint8_t* payload, int length, int* values) {
    if (!Connected() || !values) return false;
    const bool array = descriptor & kDescArray;
    const bool word = descriptor & kDescWord;
    const bool isSigned = descriptor & kDescSigned;
    const int capacity = DescCount(descriptor);
    if (array) group = uint8_t(group + (kGroupReadArray - kGroupReadValue));
    int attempt = 0;
    for (;;) {
        int count = 0;
        if (RequestAnswer(group, DescCode(descriptor), payload, length, count)) {
            // Array form: the count gives the elements (bytes, or words
            // rounded down). One value: a word only when the item has words
            // and the unit sent two bytes.
            const int width = array ? (word ? 2 : 1) : (word && count == 2 ? 2 : 1);
            const int elements = array ? count / width : 1;
            uint8_t data[2 * kMaxValues] = {};
            if (ReceiveData(data, elements * width) && CheckChecksum()) {
                const int stored = array ? std::min(elements, capacity) : 1;
                for (int i = 0; i < stored; ++i) values[i] = ElementValue(data + i * width, width == 2, isSigned);
                return true;
            }
        }
        if (!ShouldRetry(attempt)) return false;
    }
}

// --- command set -----------------------------------------------------------------

bool TProtoKUV::ReadIdentity(TKuvIdentity& identity) {
    if (!Device->IsPortOpen() && !Device->OpenPort()) return false;
    return IdentityExchange(&identity);
}

bool TProtoKUV::Connect() {
    if (!Device->IsPortOpen() && !Device->OpenPort()) return false;
    ConnectedFlag = false;
    Connecting = true;
    const uint8_t key = kConnectKey;
    const bool ok = PlainExchange(kGroupSystem, kCmdConnect, &key, 1);
    ConnectedFlag = ok && ErrorFlags == 0;
    if (!ConnectedFlag) Device->ClosePort();
    Notify(ConnectedFlag ? kStatusConnected : kStatusDisconnected);
    Connecting = false;
    return ConnectedFlag;
}

void TProtoKUV::Disconnect() {
    if (Connected()) {
        // One attempt only: the unit may already be gone.
        int count = 0;
        if (!(RequestAnswer(kGroupSystem, kCmdDisconnect, nullptr, 0, count) && CheckChecksum()))
            ErrorFlags |= efNoAnswer;
    }
    ConnectedFlag = false;
    Device->ClosePort();
    Notify(kStatusDisconnected);
}

bool TProtoKUV::ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) {
    if (!Connected() || !length) return false;
    const int sent = *length;
    if (sent < 0 || sent > kMaxPayloadBytes || (sent > 0 && !buffer)) {
        ErrorFlags = efShortTransfer;  // cannot be framed; nothing is sent
        return false;
    }
    int attempt = 0;
    for (;;) {
        int count = 0;
        uint8_t data[kMaxValues] = {};
        if (RequestAnswer(kGroupSystem, command, buffer, sent, count) && ReceiveData(data, count) &&
            CheckChecksum()) {
            if (buffer) std::copy(data, data + std::clamp(std::min(count, capacity), 0, count), buffer);
            *length = count;
            return true;
        }
        if (!ShouldRetry(attempt)) return false;
    }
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
    int attempt = 0;
    for (;;) {
        int count = 0;
        uint8_t data[kMaxValues] = {};
        if (RequestAnswer(kGroupReadBlock, code, nullptr, 0, count) && ReceiveData(data, count) &&
            CheckChecksum()) {
            std::copy(data, data + std::min(count, capacity), buffer);
            *length = count;
            return true;
        }
        if (!ShouldRetry(attempt)) return false;
    }
}

bool TProtoKUV::WriteItem(int32_t descriptor, int value) {
    if (!Connected()) return true;  // offline: a purely local edit
    std::vector<uint8_t> payload;
    AppendValue(payload, value, descriptor & kDescWord);
    return PlainExchange(kGroupWriteValue, DescCode(descriptor), payload.data(), int(payload.size()));
}

bool TProtoKUV::WriteItemElement(int32_t descriptor, int index, int value) {
    if (!Connected()) return true;
    std::vector<uint8_t> payload {uint8_t(index)};
    AppendValue(payload, value, descriptor & kDescWord);
    return PlainExchange(kGroupWriteValue, DescCode(descriptor), payload.data(), int(payload.size()));
}

bool TProtoKUV::WriteItemCell(int32_t descriptor, int row, int column, int value) {
    if (!Connected()) return true;
    std::vector<uint8_t> payload {uint8_t(row), uint8_t(column)};
    AppendValue(payload, value, descriptor & kDescWord);
    return PlainExchange(kGroupWriteValue, DescCode(descriptor), payload.data(), int(payload.size()));
}

bool TProtoKUV::WriteItemArray(int32_t descriptor, const int* values) {
    if (!Connected()) return true;
    const int n = DescCount(descriptor);
    if (n > 0 && !values) return false;
    std::vector<uint8_t> payload;
    for (int i = 0; i < n; ++i) AppendValue(payload, values[i], descriptor & kDescWord);
    return PlainExchange(kGroupWriteArray, DescCode(descriptor), payload.data(), int(payload.size()));
}

bool TProtoKUV::WriteItemRow(int32_t descriptor, const int* values, int row) {
    if (!Connected()) return true;
    const int n = DescCount(descriptor);
    if (n > 0 && !values) return false;
    std::vector<uint8_t> payload {uint8_t(row)};
    for (int i = 0; i < n; ++i) AppendValue(payload, values[i], descriptor & kDescWord);
    return PlainExchange(kGroupWriteArray, DescCode(descriptor), payload.data(), int(payload.size()));
}

// --- port scans ------------------------------------------------------------------

bool TProtoKUV::AcceptBootLoader(bool pauseOnWait) {
    uint8_t status = 0;
    if (!StatusExchange(kCmdBootStatus, status)) return false;
    if (status == kBootStatusReady) return true;
    if (status == kBootStatusWait) {
        if (pauseOnWait) Clock->SleepMs(kBootStatusWaitMs);
        return true;
    }
    return false;
}

bool TProtoKUV::ScanRange(TKuvIdentity* identity, int first, int last, TScanMatch match) {
    // Failed questions to ports without a unit must neither repeat nor end
    // anything: the scan runs quiet.
    const bool savedQuiet = Quiet;
    Quiet = true;
    Device->ClosePort();
    if (first < 0 || first > last || last > kMaxPortIndex) {
        Quiet = savedQuiet;
        return false;
    }
    for (int p = first; p <= last; ++p) {
        ErrorFlags = 0;
        Device->SetComPort(p);
        if (!Device->OpenPort()) continue;
        if (NotifyTarget) NotifyTarget->Send(WM_PROTO_STATUS, p, kStatusScanningPort);
        TKuvIdentity found;
        bool take = IdentityExchange(match == TScanMatch::Any ? identity : &found);
        if (take && match == TScanMatch::Identity) {
            const bool boot = found.Program == kProgramBootLoader;
            take = found.FwMinor == identity->FwMinor &&
                   (boot ? found.BootAppCode == identity->Program : found.Program == identity->Program);
            if (take) *identity = found;
        } else if (take && match == TScanMatch::AnyMode) {
            take = found.Program != kProgramBootLoader || AcceptBootLoader(true);
        }
        if (take) {
            Quiet = savedQuiet;
            return true;
        }
        Device->ClosePort();
    }
    Quiet = savedQuiet;
    return false;
}

bool TProtoKUV::ScanPorts(TKuvIdentity& identity, int first, int last) {
    return ScanRange(&identity, first, last, TScanMatch::Any);
}

bool TProtoKUV::ScanAllPorts(TKuvIdentity& identity) { return ScanPorts(identity, 0, kMaxPortIndex); }

bool TProtoKUV::FindDevice(TKuvIdentity& identity) {
    return ScanRange(&identity, 0, kMaxPortIndex, TScanMatch::Identity);
}

bool TProtoKUV::FindDeviceAnyMode() { return ScanRange(nullptr, 0, kMaxPortIndex, TScanMatch::AnyMode); }

bool TProtoKUV::ConnectAnyMode() {
    if (!Device->IsPortOpen() && !Device->OpenPort()) return false;
    TKuvIdentity identity;
    if (!IdentityExchange(&identity)) {
        Device->ClosePort();
        return false;
    }
    if (identity.Program != kProgramBootLoader || AcceptBootLoader(false)) return Connect();
    Device->ClosePort();
    return false;
}

bool TProtoKUV::IsConnected() { return ConnectedFlag; }
int TProtoKUV::GetErrorFlags() { return ErrorFlags; }

bool TProtoKUV::WaitForItemReady(int32_t descriptor, int timeoutMs) {
    if (!Connected()) return false;
    const int64_t timeout = std::max(timeoutMs, 0);
    // Room for a whole vector, in case the descriptor names one; the first
    // element is the one that reports readiness.
    std::vector<int> values(kMaxValues, 0);
    ReadItem(descriptor, values.data());
    const int64_t start = Clock->NowMs();
    while (values[0] != kItemReady && Clock->NowMs() - start < timeout) {
        Clock->SleepMs(kReadyPollMs);
        ReadItem(descriptor, values.data());
    }
    return values[0] == kItemReady;
}

// --- firmware download -------------------------------------------------------------

int TProtoKUV::GetProgramTimeout() { return ProgramTimeout; }

void TProtoKUV::SetProgramTimeout(int ms) {
    if (ms >= 0) ProgramTimeout = ms;
}

int TProtoKUV::ProgramFirmware(const char*, bool, int, int, bool) {
    // The download is not part of this build yet: nothing is sent.
    return kProgramFailed;
}

}  // namespace kuv::proto
