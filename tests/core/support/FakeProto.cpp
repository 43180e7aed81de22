/*
 * Implements the fake unit. Each call first appends its line to calls. Reads and writes then pass
 * through Begin, which fails the exchange when there is no connection or when a scripted fault
 * matches. Otherwise the request lands in memory, keyed by data code and grown on demand by Cells.
 * Write calls made while disconnected still record their line, but they report success and store
 * nothing. Read calls made while disconnected fail with efNoAnswer.
 */
#include "FakeProto.h"

#include <algorithm>

namespace kuv::test {

namespace {
// An array descriptor carries its element count; any other descriptor holds one value.
int ElementsOf(int32_t descriptor) { return (descriptor & kDescArray) ? DescCount(descriptor) : 1; }
}  // namespace

// rfind at position 0 matches only lines that start with prefix.
int TFakeProto::Count(const std::string& prefix) const {
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

bool TFakeProto::Called(const std::string& line) const {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// The "Read" and "Write" prefixes keep every read and write call and drop Connect, Disconnect,
// ExecuteCommand and the auto-disconnect lines.
std::vector<std::string> TFakeProto::ItemCalls() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind("Read", 0) == 0 || c.rfind("Write", 0) == 0) out.push_back(c);
    return out;
}

// Faults are tried in order, and the first match wins. A Count of 0 is used up and skipped, while
// -1 is never decremented and so fails every time. A whole-item request passes row -1, so a fault
// with Row set to 0 or more never matches it.
bool TFakeProto::Begin(TOp op, int code, int row) {
    errorFlags = 0;
    if (!connected) {
        errorFlags = efNoAnswer;
        return false;
    }
    for (auto& f : faults) {
        if (f.Op != op || f.Code != code || (f.Row >= 0 && f.Row != row) || f.Count == 0) continue;
        if (f.Count > 0) --f.Count;
        errorFlags = f.Flags;
        return false;
    }
    return true;
}

// The vector grows with zeros up to size and never shrinks, so reading an untouched item gives
// zeros.
std::vector<int>& TFakeProto::Cells(int code, size_t size) {
    auto& cells = memory[code];
    if (cells.size() < size) cells.resize(size, 0);
    return cells;
}

bool TFakeProto::Connect() {
    calls.push_back("Connect");
    // The hook runs before the result is chosen, so it can still change connectResults.
    if (onConnect) onConnect();
    bool ok = connectDefault;
    if (!connectResults.empty()) {
        ok = connectResults.front();
        connectResults.pop_front();
    }
    connected = ok;
    errorFlags = ok ? 0 : efNoAnswer;
    return ok;
}

void TFakeProto::Disconnect() {
    calls.push_back("Disconnect");
    connected = false;
}

bool TFakeProto::ExecuteCommand(uint8_t command, uint8_t*, int* length, int) {
    // The line shows the length as passed in, before it is set to 0 below; the buffer's contents
    // are ignored.
    calls.push_back("ExecuteCommand " + std::to_string(command) + " len " + std::to_string(*length));
    if (!connected || !executeResult) {
        errorFlags = efNoAnswer;
        return false;
    }
    *length = 0;
    return true;
}

bool TFakeProto::ReadItem(int32_t descriptor, int* values) {
    const int code = DescCode(descriptor);
    calls.push_back("ReadItem " + std::to_string(code));
    if (!Begin(TOp::Read, code, -1)) return false;
    // Scripted faults still apply to this read, because Begin has already run.
    if (code == 2 && !(descriptor & kDescArray)) {  // run state after a restart
        int state = 0xAC;
        if (!runStates.empty()) {
            state = runStates.front();
            runStates.pop_front();
        }
        values[0] = state;
        return true;
    }
    int count = ElementsOf(descriptor);
    const auto& cells = Cells(code, size_t(count));
    // The cells are grown to the full count first. A shorter elementsSent entry then leaves the
    // caller's remaining values unwritten.
    if (auto it = elementsSent.find(code); it != elementsSent.end()) count = std::min(count, it->second);
    std::copy_n(cells.begin(), count, values);
    return true;
}

bool TFakeProto::ReadItemIndexed(int32_t descriptor, int* values, int index) {
    const int code = DescCode(descriptor);
    calls.push_back("ReadItemIndexed " + std::to_string(code) + " r" + std::to_string(index));
    if (!Begin(TOp::Read, code, index)) return false;
    const int count = ElementsOf(descriptor);
    // Row index starts at index times the element count; for example, row 3 of a ten-element row
    // is cells 30 to 39.
    const auto& cells = Cells(code, size_t((index + 1) * count));
    std::copy_n(cells.begin() + index * count, count, values);
    return true;
}

bool TFakeProto::WriteItem(int32_t descriptor, int value) {
    const int code = DescCode(descriptor);
    calls.push_back("WriteItem " + std::to_string(code) + "=" + std::to_string(value));
    // The write is logged but stores nothing, so memory keeps its old value.
    if (!connected) return true;  // offline writes send nothing
    if (!Begin(TOp::Write, code, -1)) return false;
    // The value is masked to the item's width; for example, 300 written to a byte item is stored
    // as 44.
    Cells(code, 1)[0] = value & Mask(descriptor);
    return true;
}

bool TFakeProto::WriteItemArray(int32_t descriptor, const int* values) {
    const int code = DescCode(descriptor);
    calls.push_back("WriteItemArray " + std::to_string(code));
    if (!connected) return true;
    if (!Begin(TOp::Write, code, -1)) return false;
    const int count = ElementsOf(descriptor);
    auto& cells = Cells(code, size_t(count));
    for (int i = 0; i < count; ++i) cells[size_t(i)] = values[i] & Mask(descriptor);
    return true;
}

bool TFakeProto::WriteItemElement(int32_t descriptor, int index, int value) {
    const int code = DescCode(descriptor);
    calls.push_back("WriteItemElement " + std::to_string(code) + "[" + std::to_string(index) +
                    "]=" + std::to_string(value));
    if (!connected) return true;
    if (!Begin(TOp::Write, code, index)) return false;
    Cells(code, size_t(index + 1))[size_t(index)] = value & Mask(descriptor);
    return true;
}

bool TFakeProto::WriteItemCell(int32_t descriptor, int row, int column, int value) {
    const int code = DescCode(descriptor);
    calls.push_back("WriteItemCell " + std::to_string(code) + "[" + std::to_string(row) + "][" +
                    std::to_string(column) + "]=" + std::to_string(value));
    if (!connected) return true;
    if (!Begin(TOp::Write, code, row)) return false;
    const int columns = DescCount(descriptor);
    // The cell lies at row times the columns plus column; for example, [1][4] with 10 columns is
    // cell 14.
    Cells(code, size_t((row + 1) * columns))[size_t(row * columns + column)] = value & Mask(descriptor);
    return true;
}

bool TFakeProto::WriteItemRow(int32_t descriptor, const int* values, int row) {
    const int code = DescCode(descriptor);
    calls.push_back("WriteItemRow " + std::to_string(code) + " r" + std::to_string(row));
    if (!connected) return true;
    if (!Begin(TOp::Write, code, row)) return false;
    const int columns = DescCount(descriptor);
    auto& cells = Cells(code, size_t((row + 1) * columns));
    for (int i = 0; i < columns; ++i) cells[size_t(row * columns + i)] = values[i] & Mask(descriptor);
    return true;
}

}  // namespace kuv::test
