// The requests the protocol object sends to a unit running its application
// (CommandSet.cpp), and to find one on the serial ports (PortScan.cpp). Each
// is one exchange of the link layer (LinkLayer.h): request bytes below, the
// checksum after them.
//
// Function groups (header bits 7-3, payload length added):
//   0x00 system command   0x08 read one value    0x10 write one value
//   0x28 read array form  0x30 write array form  0x48 read raw block
//
// System commands (header, command, payload):
//   connect      01 00 3A   answer count 0
//   disconnect   00 01      answer count 0
//   identity     00 02      answer 4 or 6 identity bytes
//   erase        00 09      answer one status byte (firmware download)
//   boot status  00 0B      answer one status byte, 0xAC / 0xF0 = may connect
//   restart      01 12 00   answer up to 5 bytes (through ExecuteCommand)
//
// Item commands (descriptor D: code bits 0-7, A = array 0x100, W = words
// 0x200, N = count bits 12-19; B = N or 2N data bytes):
//   ReadItem          08 (28 with A)  code
//   ReadItemIndexed   09 (29 with A)  code index
//   ReadItemCell      0A              code row column
//   ReadBlock         48              code
//   WriteItem         11 (12 with W)  code value
//   WriteItemElement  12 (13 with W)  code index value
//   WriteItemCell     13 (14 with W)  code row column value
//   WriteItemArray    30+min(B,7)     code [B+1] values
//   WriteItemRow      30+min(B+1,7)   code [B+2] row values
// An item read answers with the value, or in array form with c bytes: c
// elements of bytes or c/2 of words.
#pragma once

#include <cstdint>

namespace kuv::proto {

// Function group headers (payload length added).
inline constexpr uint8_t kGroupSystem = 0x00;
inline constexpr uint8_t kGroupReadValue = 0x08;
inline constexpr uint8_t kGroupWriteValue = 0x10;
inline constexpr uint8_t kGroupReadArray = 0x28;
inline constexpr uint8_t kGroupWriteArray = 0x30;
inline constexpr uint8_t kGroupReadBlock = 0x48;

// System command numbers (restart: common/ProtoKuvIntf.h).
inline constexpr uint8_t kCmdConnect = 0x00;
inline constexpr uint8_t kCmdDisconnect = 0x01;
inline constexpr uint8_t kCmdIdentity = 0x02;
inline constexpr uint8_t kCmdErase = 0x09;
inline constexpr uint8_t kCmdBootStatus = 0x0B;
inline constexpr uint8_t kConnectKey = 0x3A;        // payload of the connect command
inline constexpr uint8_t kBootStatusReady = 0xAC;   // boot loader: may connect
inline constexpr uint8_t kBootStatusWait = 0xF0;    // boot loader: may connect after a pause
inline constexpr int kBootStatusWaitMs = 10000;     // that pause, when a port scan took the unit
inline constexpr int kIdentityBytes = 4;            // family, program, firmware minor and major
inline constexpr int kLongIdentityBytes = 6;        // also the boot loader's application, one more byte
inline constexpr int kReadyPollMs = 500;            // WaitForItemReady polling period

}  // namespace kuv::proto
