// All sixty slots of the protocol object for the test fakes to build on:
// an object whose port never opens and which never connects. It keeps the
// settings it is given and answers them back (defaults as the library's);
// reads, scans and commands fail with nothing sent, item writes succeed as
// the offline local edits they are. A fake overrides only what its tests
// script or record.
#pragma once

#include "common/ProtoKuvIntf.h"

namespace kuv::test {

class TProtoStub : public TProtoKuv {
public:
    // serial device
    int GetComPort() override { return port_; }
    int SetComPort(int port) override { return port_ = port; }
    int GetBaudRate() override { return baud_; }
    int SetBaudRate(int baud) override { return baud_ = baud; }
    void SetDtrControl(int) override {}
    void SetRtsControl(int) override {}
    bool SetReadInterval(int ms) override {
        readInterval_ = ms;
        return true;
    }
    int GetReadInterval() override { return readInterval_; }
    bool OpenPort() override { return false; }
    void ClosePort() override {}
    bool IsPortOpen() override { return false; }
    bool ReadBytes(uint8_t*, int, int) override { return false; }
    bool WriteBytes(const uint8_t*, int) override { return false; }
    int GetInputCount() override { return -1; }
    bool SetDtr(bool) override { return false; }
    bool SetRts(bool) override { return false; }
    bool GetCts() override { return false; }

    // owner services
    void SetNotifyWindow(TNotifyTarget*) override {}
    void SetMessageText(const char*, int) override {}
    void SuspendAutoDisconnect() override {}
    void ResumeAutoDisconnect() override {}
    void SetAnswerTimeout(int ms) override { answerTimeout_ = ms; }
    int GetAnswerTimeout() override { return answerTimeout_; }
    void SetDirectMode() override {}
    void SetBufferedMode() override {}
    void SetBusyDelay(int) override {}
    void SetRetries(int n) override { retries_ = n; }
    int GetRetries() override { return retries_; }

    // link primitives
    uint8_t ReceiveByte(int) override { return 0; }
    uint16_t ReceiveWord(int) override { return 0; }
    void BeginFrame() override {}
    bool PutByte(uint8_t) override { return false; }
    bool PutWord(uint16_t) override { return false; }
    bool SendFrame(bool) override { return false; }
    bool CheckChecksum() override { return false; }
    bool ReceiveAck() override { return false; }

    // command set
    bool ReadIdentity(TKuvIdentity&) override { return false; }
    bool Connect() override { return false; }
    void Disconnect() override {}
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
    bool ScanAllPorts(TKuvIdentity&) override { return false; }
    bool ScanPorts(TKuvIdentity&, int, int) override { return false; }
    bool FindDevice(TKuvIdentity&) override { return false; }
    bool FindDeviceAnyMode() override { return false; }
    bool ConnectAnyMode() override { return false; }
    bool IsConnected() override { return false; }
    int GetErrorFlags() override { return 0; }
    bool WaitForItemReady(int32_t, int) override { return false; }

    // firmware download
    int GetProgramTimeout() override { return programTimeout_; }
    void SetProgramTimeout(int ms) override { programTimeout_ = ms; }
    int ProgramFirmware(const char*, bool, int, int, bool) override { return -1; }

private:
    int port_ = 0;
    int baud_ = 38400;
    int readInterval_ = 100;
    int answerTimeout_ = 1000;
    int retries_ = 5;
    int programTimeout_ = 8000;
};

}  // namespace kuv::test
