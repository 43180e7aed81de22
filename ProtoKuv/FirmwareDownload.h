// The firmware download (FirmwareDownload.cpp): the unit's boot loader gets
// a new application program, erased first, then sent record by record.
//
// Source of the image (ProgramFirmware's "source in memory" argument):
//   memory  int32 length T (little endian), then T bytes of S-record text,
//           lines ended by CR LF; a line runs to its CR
//   file    a text file of the same lines; a line runs to its LF (a CR
//           before it stays in the line and changes nothing sent)
// The first line (the first S0 record) must carry kImageMarker
// (common/ProtoKuvIntf.h), in any letter case.
//
// On the wire (no frame header; the link layer's echo check holds):
//   enter      application: connect, write the boot request item with 0xFF,
//              pause kBootEntryPauseMs, ask the identity again (program 3)
//   erase      00 09 + checksum   answer 53 01 status checksum, under the
//              program time-out; status 0: erased
//   handshake  93 93              answer A7 A7 (first byte within 1000 ms)
//   record     'S', type digit, then the record's hexadecimal pairs as
//              bytes (count, address, data, its own checksum); no checksum
//              of ours. Answer two equal bytes, A7 or 53, within 200 ms;
//              up to 5 attempts. S0 records and blank lines are not sent.
//
// Results of ProgramFirmware:
//   0                  sent completely
//   -1                 the unit did not enter its boot loader
//   -2                 no valid answer to the erase command
//   other non-zero     the erase status (signed 8-bit) was not 0
//   -3                 the handshake failed
//   -4                 empty memory image, or the file cannot be opened
//   -5                 the first line lacks the image marker
//   -(1000 + k)        record line k was not acknowledged (line 1 is the
//                      line after the first); also a line longer than the
//                      1024-byte line buffer, which is never sent
#pragma once

namespace kuv::proto {

inline constexpr int kDefaultProgramTimeoutMs = 8000;  // answer time-out of the erase command
inline constexpr int kProgramDone = 0;
inline constexpr int kProgramNoBootLoader = -1;
inline constexpr int kProgramNoEraseAnswer = -2;
inline constexpr int kProgramNoHandshake = -3;
inline constexpr int kProgramEmptyImage = -4;
inline constexpr int kProgramNoMarker = -5;
inline constexpr int kProgramRecordBase = -1000;  // -(1000 + k): record line k

inline constexpr int kLineBufferBytes = 1024;   // a line holds at most 1023 characters
inline constexpr int kBootEntryPauseMs = 2000;  // after the boot request; also after a missing marker
inline constexpr int kHandshakeAttempts = 4;
inline constexpr int kHandshakeAnswerMs = 1000;
inline constexpr int kRecordAttempts = 5;
inline constexpr int kRecordAnswerMs = 200;
inline constexpr unsigned char kBootHandshake = 0x93;
inline constexpr unsigned char kBootAck = 0xA7;
inline constexpr unsigned char kBootAckAlt = 0x53;

}  // namespace kuv::proto
