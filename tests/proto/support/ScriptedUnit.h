// The far end of a serial line as the protocol tests script it: it echoes
// what the library sends (like the ECU's half-duplex line), cuts the byte
// stream into request frames and answers each with bytes the test chose,
// byte for byte. It knows nothing of the unit's items; tests that need a
// whole unit use the ECU simulator.
//
// Frames are cut by their header: L = header & 7; L < 7: 2 + L + 1 bytes;
// L = 7: the third byte e gives e + 3 bytes (boot-loader frames: below). A frame left incomplete for
// 100 ms is dropped.
//
// Two lines carry it: TFakeLine, in memory behind the library's serial-port
// seam (link-layer tests), and TScriptedPeer, a pseudo-terminal (tests of
// the real serial port).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kuv::test {

using TBytes = std::vector<uint8_t>;

uint8_t Sum(const TBytes& bytes);
TBytes WithChecksum(TBytes bytes);          // bytes followed by their sum
TBytes Positive(const TBytes& data = {});   // 0x53, count, data, checksum
TBytes Busy();                              // 0x96, 0x00, checksum
TBytes Negative(uint8_t reason);            // 0xCA, 0x00, reason, checksum

// A pause inside an answer: its bytes from index Before on arrive Ms later.
struct TPause {
    size_t Before = 0;
    int Ms = 0;
};

// Bytes the far end sends, DelayMs after the byte from the PC that caused them.
struct TTimedBytes {
    int DelayMs = 0;
    TBytes Bytes;
};

class TScriptedUnit {
public:
    // Answer to one frame; an empty answer is silence.
    using TResponder = std::function<TBytes(const TBytes& frame)>;

    // Answers used one per frame, before the responder is asked.
    void QueueAnswer(TBytes answer, TPause pause = {});
    void SetResponder(TResponder responder);  // default: silence
    void SetEcho(bool on);                    // default on
    void CorruptEchoOfNextFrame();            // flips the last echoed byte of the next frame
    void SetFraming(bool on);                 // off: bytes are only echoed and logged
    // On: also the boot loader's frames, the handshake 93 93 and records
    // 'S', type digit, count c, then c bytes.
    void SetBootFraming(bool on);

    std::vector<TBytes> Frames() const;  // complete frames received, oldest first
    TBytes Received() const;             // every byte received
    void ClearLog();

protected:
    // Bytes from the PC, received at `nowMs`: logged, and what the far end
    // sends back (echo, answers) appended to `out`.
    void Take(const uint8_t* bytes, size_t count, int64_t nowMs, std::vector<TTimedBytes>& out);

    mutable std::mutex Lock_;

private:
    struct TAnswer {
        TBytes Bytes;
        TPause Pause;
    };
    void TakeByte(uint8_t b, int64_t nowMs, std::vector<TTimedBytes>& out);

    std::deque<TAnswer> Answers_;
    TResponder Responder_;
    bool Echo_ = true;
    bool Framing_ = true;
    bool BootFraming_ = false;
    bool CorruptEcho_ = false;
    TBytes Partial_;
    int64_t PartialSinceMs_ = 0;
    std::vector<TBytes> Frames_;
    TBytes Received_;
};

}  // namespace kuv::test
