// A stand-in protocol library for the data module's start-up tests. It
// records every call it receives, one line each, into the file named by
// KUV_FAKE_PROTO_LOG, so that tests can check order and values even after
// the library was unloaded. Built in three forms: complete, without the
// destroy export, and with a factory that returns none.
#include "common/ProtoKuvIntf.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Log(const std::string& line) {
    const char* path = std::getenv("KUV_FAKE_PROTO_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string Call(const char* name, long a) { return std::string(name) + "(" + std::to_string(a) + ")"; }

class TRecordingProto final : public kuv::TProtoKuv {
public:
    TRecordingProto() { connected_ = std::getenv("KUV_FAKE_PROTO_CONNECTED") != nullptr; }
    ~TRecordingProto() override { Log("~TRecordingProto"); }

    int GetComPort() override { return port_; }
    int SetComPort(int port) override { Log(Call("SetComPort", port)); return port_ = port; }
    int GetBaudRate() override { return baud_; }
    int SetBaudRate(int baud) override { Log(Call("SetBaudRate", baud)); return baud_ = baud; }
    void SetDtrControl(int mode) override { Log(Call("SetDtrControl", mode)); }
    void SetRtsControl(int mode) override { Log(Call("SetRtsControl", mode)); }
    bool SetReadInterval(int) override { return true; }
    int GetReadInterval() override { return 100; }
    bool OpenPort() override { Log("OpenPort"); return false; }
    void ClosePort() override {}
    bool IsPortOpen() override { return false; }
    bool ReadBytes(uint8_t*, int, int) override { return false; }
    bool WriteBytes(const uint8_t*, int) override { return false; }
    int GetInputCount() override { return -1; }
    bool SetDtr(bool) override { return false; }
    bool SetRts(bool) override { return false; }
    bool GetCts() override { return false; }
    void SetNotifyWindow(kuv::TNotifyTarget*) override {}
    void SetMessageText(const char*, int) override {}
    void SuspendAutoDisconnect() override {}
    void ResumeAutoDisconnect() override {}
    void SetAnswerTimeout(int ms) override { Log(Call("SetAnswerTimeout", ms)); }
    int GetAnswerTimeout() override { return 1000; }
    void SetDirectMode() override {}
    void SetBufferedMode() override {}
    void SetBusyDelay(int) override {}
    void SetRetries(int) override {}
    int GetRetries() override { return 5; }
    uint8_t ReceiveByte(int) override { return 0; }
    uint16_t ReceiveWord(int) override { return 0; }
    void BeginFrame() override {}
    bool PutByte(uint8_t) override { return false; }
    bool PutWord(uint16_t) override { return false; }
    bool SendFrame(bool) override { return false; }
    bool CheckChecksum() override { return false; }
    bool ReceiveAck() override { return false; }
    bool ReadIdentity(kuv::TKuvIdentity&) override { return false; }
    bool Connect() override { Log("Connect"); return false; }
    void Disconnect() override { Log("Disconnect"); connected_ = false; }
    bool ExecuteCommand(uint8_t, uint8_t*, int*, int) override { return false; }
    bool ReadItem(int32_t, int*) override { return false; }
    bool ReadItemIndexed(int32_t, int*, int) override { return false; }
    bool ReadBlock(uint8_t, uint8_t*, int*) override { return false; }
    bool ReadItemCell(int32_t, int*, int, int) override { return false; }
    bool WriteItem(int32_t, int) override { return true; }
    bool WriteItemArray(int32_t, const int*) override { return true; }
    bool WriteItemElement(int32_t, int, int) override { return true; }
    bool WriteItemCell(int32_t, int, int, int) override { return true; }
    bool WriteItemRow(int32_t, const int*, int) override { return true; }
    bool ScanAllPorts(kuv::TKuvIdentity&) override { return false; }
    bool ScanPorts(kuv::TKuvIdentity&, int, int) override { return false; }
    bool FindDevice(kuv::TKuvIdentity&) override { return false; }
    bool FindDeviceAnyMode() override { return false; }
    bool ConnectAnyMode() override { return false; }
    bool IsConnected() override { return connected_; }
    int GetErrorFlags() override { return 0; }
    bool WaitForItemReady(int32_t, int) override { return false; }
    int GetProgramTimeout() override { return 8000; }
    void SetProgramTimeout(int) override {}
    int ProgramFirmware(const char*, bool, int, int, bool) override { return 1; }

private:
    int port_ = 0, baud_ = 38400;
    bool connected_ = false;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) kuv::TProtoKuv* _CreateClassInstance() {
    Log("CreateClassInstance");
#ifdef FAKE_CREATE_RETURNS_NONE
    return nullptr;
#else
    return new TRecordingProto;
#endif
}

#ifndef FAKE_WITHOUT_DESTROY
__attribute__((visibility("default"))) void _DestroyClassInstance(kuv::TProtoKuv* proto) {
    Log("DestroyClassInstance");
    delete proto;
}
#endif
}
