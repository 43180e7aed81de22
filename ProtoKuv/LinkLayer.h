// The link to the ECU on the wire: request frames, answers and the one
// checksum both carry. The protocol object's link primitives and its
// exchange rule (LinkLayer.cpp) build and read them.
//
// Request frame, PC to ECU:
//   0       header: bits 7-3 function group, bits 2-0 payload length L
//           (L = n when n <= 6, 7 when n >= 7)
//   1       command number (group 0) or data code
//   2       extended length, only when L = 7: n + 1
//   2|3..   payload, n <= 254 bytes; 16-bit values low byte first
//   last    checksum
// The line is half-duplex and echoes every byte the PC sends, so the echo of
// the whole frame is read back and compared before the answer.
//
// Answer, ECU to PC:
//   0x53 'S'  positive  0x53, count c, c data bytes, checksum
//   0x96      busy      0x96, one byte, checksum           (repeat after a pause)
//   0xCA      negative  0xCA, one byte, reason, checksum   (reason & 0x10: refused)
//
// Checksum: the sum of the bytes before it, modulo 256; of a request, over
// the whole frame; of an answer, over the answer from its first byte on.
//
// Exchange rule: a failed attempt is repeated up to the retry count, a
// refusal never. When the attempts run out, outside quiet mode and outside
// Connect, the connection is dropped (port closed, WM_PROTO_STATUS with the
// flags and 0 posted). In quiet mode only busy answers are repeated and the
// connection stays.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kuv::proto {

inline constexpr int kFrameBufferBytes = 260;  // transmit and receive buffers
inline constexpr int kMaxPayloadBytes = 254;   // the extended length is one byte
inline constexpr int kExtendedLength = 7;      // header length L of payloads of 7 bytes and more

// First bytes of an answer.
inline constexpr uint8_t kAnswerPositive = 0x53;
inline constexpr uint8_t kAnswerBusy = 0x96;
inline constexpr uint8_t kAnswerNegative = 0xCA;
inline constexpr uint8_t kReasonRefused = 0x10;  // negative reason: will not serve this request

// The running checksum after one more byte.
constexpr uint8_t AddToChecksum(uint8_t sum, uint8_t byte) { return uint8_t(sum + byte); }

// The header byte of a request of function group `group` with a payload of
// `payloadBytes` (0..254).
constexpr uint8_t FrameHeader(uint8_t group, int payloadBytes) {
    return uint8_t(group | std::min(payloadBytes, kExtendedLength));
}

}  // namespace kuv::proto
