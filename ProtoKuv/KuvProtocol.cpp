// The protocol object's construction, the serial device's slots (forwarded
// as they are) and the owner's settings.
#include "ProtoKuv/KuvProtocol.h"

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

}  // namespace

// Only this constructor sets PortFactory, so only this object can ask several ports at once during
// a scan.
TProtoKUV::TProtoKUV() : TProtoKUV(CreateSerialPort()) { PortFactory = CreateSerialPort; }

// The device writes its failure bits straight into ErrorFlags, which Blocked and GetErrorFlags
// read. Index -1 makes the device start on COM1.
TProtoKUV::TProtoKUV(std::unique_ptr<TSerialPort> port, TClock& clock)
    : Device(std::make_unique<TKuvDevice>(kInitialPortIndex, kDefaultBaudRate, 0, 0, &ErrorFlags,
                                          std::move(port))),
      Clock(&clock) {
    // The defaults are copied into owned strings, so SetMessageText replaces a copy and keeps no
    // caller pointer.
    for (int i = 0; i < kMessageTextCount; ++i) MessageTexts[size_t(i)] = kDefaultMessageTexts[i];
}

// Destroying Device runs its ClosePort, which restores the saved time-outs; the trace gets no
// close event.
TProtoKUV::~TProtoKUV() = default;  // the device closes the port

// --- serial device -------------------------------------------------------------

int TProtoKUV::GetComPort() { return Device->GetComPort(); }
// Ignored while the port is open; see the device.
int TProtoKUV::SetComPort(int port) { return Device->SetComPort(port); }
int TProtoKUV::GetBaudRate() { return Device->GetBaudRate(); }
int TProtoKUV::SetBaudRate(int baud) { return Device->SetBaudRate(baud); }
void TProtoKUV::SetDtrControl(int mode) { Device->SetDtrControl(mode); }
void TProtoKUV::SetRtsControl(int mode) { Device->SetRtsControl(mode); }
bool TProtoKUV::SetReadInterval(int ms) { return Device->SetReadInterval(ms); }
int TProtoKUV::GetReadInterval() { return Device->GetReadInterval(); }
// Traced in full, including a port that does not exist.
bool TProtoKUV::OpenPort() { return OpenDevice(); }
void TProtoKUV::ClosePort() { CloseDevice(); }

bool TProtoKUV::OpenDevice(bool traceMissing) {
    if (Device->OpenPort()) {
        Trace_.Port(Clock->NowMs(), TTraceKind::PortOpened, Device->GetComPort(), {});
        return true;
    }
    // Stays valid only until the next open, which resets it.
    const TPortError& error = Device->PortError();
    if (traceMissing || error.Kind != TPortFailure::NoSuchPort)
        Trace_.Port(Clock->NowMs(), TTraceKind::PortFailed, Device->GetComPort(), PortErrorText(error));
    return false;
}

// The state is taken before closing, so closing an already closed port adds nothing to the trace.
void TProtoKUV::CloseDevice() {
    const bool wasOpen = Device->IsPortOpen();
    Device->ClosePort();
    if (wasOpen) Trace_.Port(Clock->NowMs(), TTraceKind::PortClosed, Device->GetComPort(), {});
}

// Checks indices 0 to 255 one by one. With only COM1 present and free, the result is "COM1:
// opens".
std::string TProtoKUV::PortList() {
    std::string text;
    for (int p = 0; p <= kMaxPortIndex; ++p) {
        // The object's own open port is reported from its state; opening it a second time would
        // fail or disturb it.
        if (Device->IsPortOpen() && Device->GetComPort() == p) {
            text += "COM" + std::to_string(p + 1) + ": open in this program" +
                    (ConnectedFlag ? ", unit connected\n" : "\n");
            continue;
        }
        // A port of its own, so that the object's settings and state stay.
        const std::unique_ptr<TSerialPort> port = CreateSerialPort();
        if (port->Open(p)) {
            port->Close();
            text += "COM" + std::to_string(p + 1) + ": opens\n";
            continue;
        }
        const TPortError error = port->LastError();
        // Indices with no port behind them are left out, so a computer without ports gets the
        // fallback line.
        if (error.Kind != TPortFailure::NoSuchPort)
            text += "COM" + std::to_string(p + 1) + ": " + PortErrorText(error) + "\n";
    }
    return text.empty() ? "no serial port on this computer\n" : text;
}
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

// An index outside 0 to 5 is ignored; a null text stores an empty string.
void TProtoKUV::SetMessageText(const char* text, int index) {
    if (index >= 0 && index < kMessageTextCount) MessageTexts[size_t(index)] = text ? text : "";
}

// While quiet, ShouldRetry repeats only busy answers and never drops the connection.
void TProtoKUV::SuspendAutoDisconnect() { Quiet = true; }
void TProtoKUV::ResumeAutoDisconnect() { Quiet = false; }
// Zero or negative values are ignored.
void TProtoKUV::SetAnswerTimeout(int ms) {
    if (ms > 0) AnswerTimeout = ms;
}
int TProtoKUV::GetAnswerTimeout() { return AnswerTimeout; }
// In direct mode each PutByte writes its byte and checks its echo before the next one.
void TProtoKUV::SetDirectMode() { Buffered = false; }
void TProtoKUV::SetBufferedMode() { Buffered = true; }
// Values outside 0 to 10000 ms are ignored.
void TProtoKUV::SetBusyDelay(int ms) {
    if (ms >= 0 && ms <= kMaxBusyDelayMs) BusyDelay = ms;
}
// Values outside 0 to 99 are ignored; 5 allows up to six attempts in all.
void TProtoKUV::SetRetries(int n) {
    if (n >= 0 && n <= kMaxRetries) Retries = n;
}
int TProtoKUV::GetRetries() { return Retries; }

}  // namespace kuv::proto
