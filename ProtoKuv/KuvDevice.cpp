/*
 * Wraps one serial port and turns its failures into bits OR-ed into an error word owned by the
 * caller, which both sides read. Settings are clamped as they arrive. Every time-out is derived
 * from one read interval, and the port's own time-outs are saved on open and put back on close.
 * OpenPort must succeed before any I/O, and it clears the word. ReadBytes and WriteBytes refuse to
 * run while a short-transfer or no-answer bit is set, until the word is cleared again.
 */
#include "ProtoKuv/KuvDevice.h"

#include "common/ProtoKuvIntf.h"

#include <algorithm>
#include <cstring>

namespace kuv::proto {

namespace {
// Only 1 and 2 pass; 3, -1 or any other value becomes 0.
int NormaliseDtrControl(int mode) { return mode == 1 || mode == 2 ? mode : 0; }
// 1 to 3 pass; 4 or 0 becomes 0.
int NormaliseRtsControl(int mode) { return mode >= 1 && mode <= 3 ? mode : 0; }
}  // namespace

TKuvDevice::TKuvDevice(int portIndex, int baudRate, int dtrControl, int rtsControl, int32_t* errorWord)
    : TKuvDevice(portIndex, baudRate, dtrControl, rtsControl, errorWord, CreateSerialPort()) {}

// errorWord is written at once and on every failure, so it must be non-null and outlive the
// device.
TKuvDevice::TKuvDevice(int portIndex, int baudRate, int dtrControl, int rtsControl, int32_t* errorWord,
                       std::unique_ptr<TSerialPort> port)
    : PortIndex(portIndex >= 0 && portIndex <= kMaxPortIndex ? portIndex : 0),
      BaudRate(baudRate >= kMinBaudRate && baudRate <= kMaxBaudRate ? baudRate : kDefaultBaudRate),
      ErrorWord(errorWord),
      DtrControl(NormaliseDtrControl(dtrControl)),
      RtsControl(NormaliseRtsControl(rtsControl)),
      Port(std::move(port)) {
    *ErrorWord = 0;
}

TKuvDevice::~TKuvDevice() { ClosePort(); }

int TKuvDevice::SetComPort(int port) {
    // While open, the request is ignored; callers compare the returned index with the one asked
    // for.
    if (!Open && port >= 0 && port <= kMaxPortIndex) PortIndex = port;
    return PortIndex;
}

int TKuvDevice::SetBaudRate(int baud) {
    if (baud < kMinBaudRate || baud > kMaxBaudRate) return -1;
    // Once the port has refused the speed, it is closed and BaudRate keeps the old rate.
    if (Open) {
        if (!Port->SetBaudRate(baud)) {
            ClosePort();
            return -1;
        }
        // Changing the state may have touched the lines: put them back.
        Port->SetDtr(DtrState);
        Port->SetRts(RtsState);
    }
    // While closed, the rate is only stored; the next OpenPort configures it.
    BaudRate = baud;
    return baud;
}

void TKuvDevice::SetDtrControl(int mode) { DtrControl = NormaliseDtrControl(mode); }
void TKuvDevice::SetRtsControl(int mode) { RtsControl = NormaliseRtsControl(mode); }

// An out-of-range value is ignored, but while open the current base time-outs are still reapplied
// and their result is returned.
bool TKuvDevice::SetReadInterval(int ms) {
    if (ms >= 0 && ms <= kMaxReadIntervalMs) ReadInterval = ms;
    if (!Open) return true;
    return Port->SetTimeouts(BaseTimeouts());
}

// With t = 100: interval 100, read 50 per byte + 200, write 50 per byte + 50. With t = 1 the
// multipliers drop to 0 by integer division.
TSerialTimeouts TKuvDevice::BaseTimeouts() const {
    TSerialTimeouts t;
    t.ReadIntervalMs = ReadInterval;
    t.ReadTotalMultiplierMs = ReadInterval / 2;
    t.ReadTotalConstantMs = 2 * ReadInterval;
    t.WriteTotalMultiplierMs = ReadInterval / 2;
    t.WriteTotalConstantMs = ReadInterval / 2;
    return t;
}

bool TKuvDevice::Blocked() const { return (*ErrorWord & (efShortTransfer | efNoAnswer)) != 0; }

bool TKuvDevice::OpenPort() {
    // Reopening goes through ClosePort, so the earlier saved time-outs are restored before new
    // ones are read.
    if (Open || Port->IsOpen()) ClosePort();
    *ErrorWord = 0;
    PortError_ = {};
    if (!Port->Open(PortIndex)) {
        SetError(efPortFailed);
        PortError_ = Port->LastError();
        return false;
    }
    // Open is still false here, so the port is closed directly. The fallback detail covers a port
    // that fails without reporting a reason.
    auto fail = [this] {
        SetError(efPortFailed);
        PortError_ = Port->LastError();
        if (PortError_.Kind == TPortFailure::None) {
            PortError_.Kind = TPortFailure::Other;
            PortError_.Detail = "the port does not take its time-outs";
        }
        Port->Close();
        return false;
    };
    if (!Port->Configure(BaudRate, DtrControl, RtsControl)) return fail();
    // The owner never raises the lines, so both are cleared after every open.
    // A port without modem lines (a pseudo-terminal) simply ignores this.
    Port->SetDtr(DtrState);
    Port->SetRts(RtsState);
    // SavedTimeouts is read before the base ones replace it, so ClosePort can restore the port as
    // it was found.
    if (!Port->GetTimeouts(SavedTimeouts) || !Port->SetTimeouts(BaseTimeouts())) return fail();
    Port->SetQueueSizes(kDriverQueueBytes, kDriverQueueBytes);
    // Set only after every step has succeeded; a failed open leaves Open false.
    Open = true;
    return true;
}

void TKuvDevice::ClosePort() {
    if (Port->IsOpen()) {
        Port->SetTimeouts(SavedTimeouts);
        Port->Close();
    }
    Open = false;
}

// With t = 100 and P = 500, the first byte waits 50 + 500 = 550 ms.
bool TKuvDevice::ReadBytes(uint8_t* buffer, int count, int firstByteTimeoutMs) {
    if (!Open || Blocked()) return false;
    if (count <= 0) return true;
    TSerialTimeouts previous;
    if (firstByteTimeoutMs != 0) {
        TSerialTimeouts first = BaseTimeouts();
        first.ReadTotalConstantMs = firstByteTimeoutMs;
        // If the time-outs cannot be switched, nothing is read and the buffer is left untouched.
        if (!Port->GetTimeouts(previous) || !Port->SetTimeouts(first)) {
            SetError(efPortFailed);
            return false;
        }
    }
    std::memset(buffer, 0, size_t(count));
    // The first byte alone, under the first-byte time-out; then the rest of
    // the answer in one read under the base time-outs.
    int got = std::max(0, Port->Read(buffer, 1));
    // Restored before the second read, so the rest of the answer runs under the base time-outs.
    if (firstByteTimeoutMs != 0) Port->SetTimeouts(previous);
    // A first byte that missed its time-out ends the read: whatever follows
    // arrived too late to count.
    if (got == 1 && count > 1) got += std::max(0, Port->Read(buffer + 1, count - 1));
    // Asking for 4 bytes and getting 1 + 2 gives 3 < 4: a short transfer.
    if (got < count) {
        SetError(efShortTransfer);
        return false;
    }
    return true;
}

bool TKuvDevice::WriteBytes(const uint8_t* buffer, int count) {
    if (!Open || Blocked()) return false;
    // Input is purged before the write, so a late byte cannot be taken as part of the next answer.
    Port->Purge();
    const int written = Port->Write(buffer, count);
    // A negative count means the system refused the write; a smaller one means only part went out.
    if (written < 0) {
        SetError(efWriteFailed);
        return false;
    }
    if (written < count) {
        SetError(efShortTransfer);
        return false;
    }
    return true;
}

// -1 while closed, to tell it apart from an open port with 0 bytes waiting.
int TKuvDevice::GetInputCount() { return Open ? Port->InputCount() : -1; }

bool TKuvDevice::SetDtr(bool on) {
    // Stored even while closed, so OpenPort and SetBaudRate put the line back to this state.
    DtrState = on;
    return Open && Port->SetDtr(on);
}

bool TKuvDevice::SetRts(bool on) {
    RtsState = on;
    return Open && Port->SetRts(on);
}

bool TKuvDevice::GetCts() {
    bool on = false;
    // False when closed, when the query fails or when CTS is low.
    return Open && Port->GetCts(on) && on;
}

// Device "COM3", Busy, detail "x" gives "COM3: in use by another program (x)". With no device,
// only the phrase is given. Kind None gives an empty string.
std::string PortErrorText(const TPortError& error) {
    const char* what = "cannot be used";
    switch (error.Kind) {
    case TPortFailure::None: return {};
    case TPortFailure::NoSuchPort: what = "no such port"; break;
    case TPortFailure::Busy: what = "in use by another program"; break;
    case TPortFailure::AccessDenied: what = "access denied"; break;
    case TPortFailure::Other: break;
    }
    std::string text = error.Device.empty() ? what : error.Device + ": " + what;
    if (!error.Detail.empty()) text += " (" + error.Detail + ")";
    return text;
}

}  // namespace kuv::proto
