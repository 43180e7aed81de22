// The protocol object's link layer: the primitives that build, send and
// check frames and read answers (slots 28-35), and the one exchange every
// command runs, with its retry and disconnection rule. Wire format:
// LinkLayer.h.
#include "ProtoKuv/KuvProtocol.h"

#include <algorithm>

namespace kuv::proto {

namespace {
constexpr int kMaxAnswerData = 255;  // the most a count byte can announce
}  // namespace

// --- link primitives -------------------------------------------------------------

bool TProtoKUV::Blocked() const { return (ErrorFlags & (efShortTransfer | efNoAnswer)) != 0; }

uint8_t TProtoKUV::ReceiveByte(int firstByteTimeoutMs) {
    if (!Device->ReadBytes(RxBuffer.data(), 1, firstByteTimeoutMs)) return 0;
    AddToChecksum(RxBuffer[0]);
    Trace_.Received(RxBuffer[0]);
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
    DirectFrame.clear();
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
        AddToChecksum(value);
        return true;
    }
    // Direct mode: the byte goes out alone and its echo comes back before
    // the next one; the echo is what the running checksum adds.
    TxBuffer[0] = value;
    DirectFrame.push_back(value);
    if (!Device->WriteBytes(TxBuffer.data(), 1)) return false;
    // The echo, as ReceiveByte reads it; it is no answer byte for the trace.
    uint8_t echo = 0;
    if (Device->ReadBytes(RxBuffer.data(), 1, 0)) {
        echo = RxBuffer[0];
        AddToChecksum(echo);
    }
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
        DirectFrame.push_back(b);
        if (!Device->WriteBytes(TxBuffer.data(), 1)) return false;
        uint8_t echo = 0;
        Device->ReadBytes(&echo, 1, 0);
        AddToChecksum(b);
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
        Trace_.Sent(Clock->NowMs(), DirectFrame.data(), int(DirectFrame.size()), !Programming);
        DirectFrame.clear();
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
    Trace_.Sent(Clock->NowMs(), TxBuffer.data(), sending, !Programming);
    if (!Device->WriteBytes(TxBuffer.data(), sending) || !Device->ReadBytes(RxBuffer.data(), sending, 0)) return false;
    if (!std::equal(TxBuffer.begin(), TxBuffer.begin() + sending, RxBuffer.begin())) {
        ErrorFlags |= efEcho;
        Trace_.BadEcho(RxBuffer.data(), sending);
        return false;
    }
    Checksum = 0;
    return true;
}

bool TProtoKUV::CheckChecksum() {
    uint8_t received = 0;
    const bool arrived = Device->ReadBytes(&received, 1, 0);
    if (arrived) Trace_.Received(received);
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

void TProtoKUV::SendRequest(const TRequest& request) {
    BeginFrame();
    PutByte(FrameHeader(request.Group, request.Length));
    PutByte(request.Second);
    if (request.Length >= kExtendedLength) PutByte(uint8_t(request.Length + 1));
    for (int i = 0; i < request.Length; ++i) PutByte(request.Payload[i]);
    SendFrame(true);
}

bool TProtoKUV::RequestAnswer(const TRequest& request, int& count) {
    SendRequest(request);
    // An echo mismatch also ends the attempt here, after the first answer byte.
    if (!ReceiveAck() || ErrorFlags != 0) return false;
    count = ReceiveByte(0);
    return ErrorFlags == 0;
}

bool TProtoKUV::ReceiveData(uint8_t* data, int count) {
    for (int i = 0; i < count && !Blocked(); ++i) data[i] = ReceiveByte(0);
    return !Blocked();
}

bool TProtoKUV::Exchange(const TRequest& request, const TDataBytes& dataBytes, const TTakeAnswer& take) {
    if (request.Length < 0 || request.Length > kMaxPayloadBytes) {
        // Cannot be framed: the extended length is one byte. Nothing is sent.
        ErrorFlags = efShortTransfer;
        return false;
    }
    int attempt = 0;
    for (;;) {
        int count = 0;
        if (RequestAnswer(request, count)) {
            uint8_t data[kMaxAnswerData] = {};
            const bool read = ReceiveData(data, std::clamp(dataBytes(count), 0, kMaxAnswerData));
            const bool right = CheckChecksum();
            if (read && right && take(data, count)) {
                EndAttempt();
                return true;
            }
        }
        EndAttempt();
        if (!ShouldRetry(attempt)) return false;
    }
}

bool TProtoKUV::PlainExchange(const TRequest& request) {
    return Exchange(request, [](int) { return 0; }, [](const uint8_t*, int) { return true; });
}

bool TProtoKUV::ShouldRetry(int& attempt) {
    if (Quiet) {
        // Only a busy unit is asked again; nothing ends the connection.
        if ((ErrorFlags & efBusy) && attempt < Retries) {
            ++attempt;
            Trace_.Follow(TTraceFollow::Retry, attempt, Retries);
            return true;
        }
        if (attempt > 0) Trace_.Follow(TTraceFollow::GaveUp, attempt + 1);
        return false;
    }
    if (ErrorFlags == 0 || (ErrorFlags & efRefused)) return false;
    if (attempt < Retries) {
        ++attempt;
        Trace_.Follow(TTraceFollow::Retry, attempt, Retries);
        return true;
    }
    // Connect reports its own failure.
    if (Connecting) {
        Trace_.Follow(TTraceFollow::GaveUp, attempt + 1);
    } else {
        Trace_.Follow(TTraceFollow::Dropped, attempt + 1);
        DropConnection();
    }
    return false;
}

void TProtoKUV::DropConnection() {
    ConnectedFlag = false;
    CloseDevice();
    if (NotifyTarget) NotifyTarget->Post(WM_PROTO_STATUS, ErrorFlags, kStatusDisconnected);
}

void TProtoKUV::Notify(intptr_t lParam) {
    if (NotifyTarget && !Programming) NotifyTarget->Post(WM_PROTO_STATUS, ErrorFlags, lParam);
}

}  // namespace kuv::proto
