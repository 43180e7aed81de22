// Port names on a POSIX system: which terminal device is COMn.
#include "ProtoKuv/SerialPortNames.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kuv::proto {

namespace {

// Numeric suffixes of the entries of /dev named <prefix><digits>, ascending.
std::vector<int> DeviceNumbers(const std::string& prefix) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.push_back(std::stoi(digits));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// Which device is COMn (port index n - 1) on this machine:
//  - With the environment variable KUV_PORT_DIR set, COMn is the entry named
//    "COMn" in that folder (normally a symbolic link to a serial device or a
//    pseudo-terminal); a missing entry is a port that does not exist.
//  - Otherwise the machine's serial devices are numbered in a fixed order:
//    /dev/ttyUSB* in numeric order, then /dev/ttyACM*, then /dev/ttyS*; port
//    index 0 is the first that exists.
std::string SerialDeviceName(int portIndex) {
    if (portIndex < 0) return {};
    if (const char* dir = std::getenv("KUV_PORT_DIR"); dir && *dir) {
        std::string path = dir;
        if (path.back() != '/') path += '/';
        return path + "COM" + std::to_string(portIndex + 1);
    }
    int index = portIndex;
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const std::vector<int> numbers = DeviceNumbers(prefix);
        if (index < int(numbers.size())) return "/dev/" + std::string(prefix) + std::to_string(numbers[size_t(index)]);
        index -= int(numbers.size());
    }
    return {};
}

bool SequentialScanWanted() {
    const char* value = std::getenv(kSequentialScanVariable);
    return value && std::string(value) == "1";
}

}  // namespace kuv::proto
