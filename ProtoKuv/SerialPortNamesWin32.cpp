// Port names on Windows.
#include "SerialPortNames.h"

#include <string>

namespace kuv::proto {

// COMn is the device \\.\COMn: the device-namespace prefix makes ports above
// COM9 reachable too.
std::string SerialDeviceName(int portIndex) {
    if (portIndex < 0) return {};
    return "\\\\.\\COM" + std::to_string(portIndex + 1);
}

}  // namespace kuv::proto
