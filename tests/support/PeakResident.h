// The process's resident high-water mark (VmHWM), for checks and figures on
// how much memory a piece of work touches.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace kuv::test {

// The high-water mark in KiB; -1 where the system does not report it.
inline long PeakResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Lowers the high-water mark to what is resident now; false where the
// system does not allow it.
inline bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

}  // namespace kuv::test
