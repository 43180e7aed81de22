// Which system device is serial port index n (0 = COM1) on this machine:
// naming and enumeration of the ports, kept apart from their I/O
// (SerialPort.h). One file per platform: SerialPortNamesPosix.cpp,
// SerialPortNamesWin32.cpp.
#pragma once

#include "common/ProtoKuvIntf.h"

#include <string>

namespace kuv::proto {

// The system's device name of port index `portIndex`; empty when the index
// names no device on this machine.
std::string SerialDeviceName(int portIndex);

// True when the process's environment asks for the port-after-port scan
// (kSequentialScanVariable of common/ProtoKuvIntf.h).
bool SequentialScanWanted();

}  // namespace kuv::proto
