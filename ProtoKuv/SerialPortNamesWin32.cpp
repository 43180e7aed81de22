// Port names on Windows.
#include "ProtoKuv/SerialPortNames.h"

#include <string>
#include <windows.h>

namespace kuv::proto {

// COMn is the device \\.\COMn: the device-namespace prefix makes ports above
// COM9 reachable too.
std::string SerialDeviceName(int portIndex) {
    if (portIndex < 0) return {};
    return "\\\\.\\COM" + std::to_string(portIndex + 1);
}

// The process's environment, as the main program sets it (not the C
// library's copy, which a library may not share with the program).
bool SequentialScanWanted() {
    char value[4] = {};
    const DWORD length = GetEnvironmentVariableA(kSequentialScanVariable, value, sizeof value);
    return length == 1 && value[0] == '1';
}

}  // namespace kuv::proto
