// The protocol object's construction, the serial device's slots (forwarded
// as they are) and the owner's settings.
#include "KuvProtocol.h"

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

TProtoKUV::TProtoKUV() : TProtoKUV(CreateSerialPort()) { PortFactory = CreateSerialPort; }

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

}  // namespace kuv::proto
