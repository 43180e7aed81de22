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

#include "ProtoStub.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kuv::test {

class TFakeProto final : public TProtoStub {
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

    // --- what the unit does -------------------------------------------------
    bool IsPortOpen() override { return connected; }
    void SuspendAutoDisconnect() override { calls.push_back("SuspendAutoDisconnect"); }
    void ResumeAutoDisconnect() override { calls.push_back("ResumeAutoDisconnect"); }
    bool Connect() override;
    void Disconnect() override;
    bool ExecuteCommand(uint8_t command, uint8_t* buffer, int* length, int capacity) override;
    bool ReadItem(int32_t descriptor, int* values) override;
    bool ReadItemIndexed(int32_t descriptor, int* values, int index) override;
    bool WriteItem(int32_t descriptor, int value) override;
    bool WriteItemArray(int32_t descriptor, const int* values) override;
    bool WriteItemElement(int32_t descriptor, int index, int value) override;
    bool WriteItemCell(int32_t descriptor, int row, int column, int value) override;
    bool WriteItemRow(int32_t descriptor, const int* values, int row) override;
    bool ConnectAnyMode() override { return Connect(); }
    bool IsConnected() override { return connected; }
    int GetErrorFlags() override { return errorFlags; }

private:
    // Starts an exchange: clears the flags and applies a matching fault.
    bool Begin(TOp op, int code, int row);
    std::vector<int>& Cells(int code, size_t size);
    static int Mask(int32_t descriptor) { return (descriptor & kDescWord) ? 0xFFFF : 0xFF; }
};

}  // namespace kuv::test
