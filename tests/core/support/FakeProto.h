// A protocol object for the data core's tests: an in-memory unit that keeps
// every item's values by data code, records each call as one line, and fails
// requests as scripted (refused, no answer, ...) with the error flags the
// real object would leave.
//
// Call lines: "Connect", "Disconnect", "ReadItem 32", "ReadItemIndexed 49 r3",
// "WriteItem 33=5", "WriteItemArray 31", "WriteItemElement 31[0]=3999",
// "WriteItemCell 32[1][4]=16", "WriteItemRow 53 r2",
// "ExecuteCommand 18 len 1", "SuspendAutoDisconnect", "ResumeAutoDisconnect".
#pragma once

#include "common/ProtoKuvIntf.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kuv::test {

class TFakeProto final : public TProtoKuv {
public:
    enum class TOp { Read, Write };
    struct TFault {
        TOp Op;
        int Code;
        int Row = -1;     // table row or vector element; -1: any
        int Flags = efRefused;
        int Count = -1;   // requests affected; -1: all
    };

    // --- script ---------------------------------------------------------------
    bool connected = false;
    std::deque<bool> connectResults;  // results of the next Connect calls; then connectDefault
    bool connectDefault = true;
    std::vector<TFault> faults;
    std::map<int, int> elementsSent;  // code -> elements a read fills (fewer than asked)
    std::deque<int> runStates;        // values of data code 2 for the next reads; then 0xAC
    bool executeResult = true;
    // Called on every Connect, e.g. to let a test clock advance.
    std::function<void()> onConnect;

    // --- the unit's memory and the record ----------------------------------
    // Values by data code, row by row, as the unit holds them (unsigned).
    std::map<int, std::vector<int>> memory;
    std::vector<std::string> calls;
    int errorFlags = 0;

    void Refuse(TOp op, int code) { faults.push_back({op, code}); }
    void Fail(TOp op, int code, int flags = efNoAnswer, int count = -1, int row = -1) {
        faults.push_back({op, code, row, flags, count});
    }
    int Count(const std::string& prefix) const;  // calls beginning with prefix
    bool Called(const std::string& line) const;
    // Item traffic only (reads and writes), in order.
    std::vector<std::string> ItemCalls() const;

    // --- TProtoKuv ----------------------------------------------------------
    int GetComPort() override { return port_; }
    int SetComPort(int port) override { return port_ = port; }
    int GetBaudRate() override { return 38400; }
    int SetBaudRate(int baud) override { return baud; }
    void SetDtrControl(int) override {}
    void SetRtsControl(int) override {}
    bool SetReadInterval(int) override { return true; }
    int GetReadInterval() override { return 0; }
    bool OpenPort() override { return true; }
    void ClosePort() override {}
    bool IsPortOpen() override { return connected; }
    bool ReadBytes(uint8_t*, int, int) override { return false; }
    bool WriteBytes(const uint8_t*, int) override { return false; }
    int GetInputCount() override { return 0; }
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }
    bool GetCts() override { return false; }
    void SetNotifyWindow(TNotifyTarget*) override {}
    void SetMessageText(const char*, int) override {}
    void SuspendAutoDisconnect() override { calls.push_back("SuspendAutoDisconnect"); }
    void ResumeAutoDisconnect() override { calls.push_back("ResumeAutoDisconnect"); }
    void SetAnswerTimeout(int) override {}
    int GetAnswerTimeout() override { return 1200; }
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
    bool ReadIdentity(TKuvIdentity&) override { return false; }
    bool Connect() override;
    void Disconnect() override;
    bool ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) override;
    bool ReadItem(int32_t descriptor, int* values) override;
    bool ReadItemIndexed(int32_t descriptor, int* values, int index) override;
    bool ReadBlock(uint8_t, uint8_t*, int*) override { return false; }
    bool ReadItemCell(int32_t, int*, int, int) override { return false; }
    bool WriteItem(int32_t descriptor, int value) override;
    bool WriteItemArray(int32_t descriptor, const int* values) override;
    bool WriteItemElement(int32_t descriptor, int index, int value) override;
    bool WriteItemCell(int32_t descriptor, int row, int column, int value) override;
    bool WriteItemRow(int32_t descriptor, const int* values, int row) override;
    bool ScanAllPorts(TKuvIdentity&) override { return false; }
    bool ScanPorts(TKuvIdentity&, int, int) override { return false; }
    bool FindDevice(TKuvIdentity&) override { return false; }
    bool FindDeviceAnyMode() override { return false; }
    bool ConnectAnyMode() override { return Connect(); }
    bool IsConnected() override { return connected; }
    int GetErrorFlags() override { return errorFlags; }
    bool WaitForItemReady(int32_t, int) override { return false; }
    int GetProgramTimeout() override { return 8000; }
    void SetProgramTimeout(int) override {}
    int ProgramFirmware(const char*, bool, int, int, bool) override { return -1; }

private:
    // Starts an exchange: clears the flags and applies a matching fault.
    bool Begin(TOp op, int code, int row);
    std::vector<int>& Cells(int code, size_t size);
    static int Mask(int32_t descriptor) { return (descriptor & kDescWord) ? 0xFFFF : 0xFF; }
    int port_ = 0;
};

}  // namespace kuv::test
