// A small scripted far end of a serial line for the protocol tests: a
// pseudo-terminal whose master side echoes what the library sends (like the
// ECU's half-duplex line), cuts the byte stream into request frames and
// answers each with bytes the test chose, byte for byte. It knows nothing of
// the unit's items; tests that need a whole unit use the ECU simulator.
//
// Frames are cut by their header: L = header & 7; L < 7: 2 + L + 1 bytes;
// L = 7: the third byte e gives e + 3 bytes. A frame left incomplete for
// 100 ms is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kuv::test {

using TBytes = std::vector<uint8_t>;

uint8_t Sum(const TBytes& bytes);
TBytes WithChecksum(TBytes bytes);          // bytes followed by their sum
TBytes Positive(const TBytes& data = {});   // 0x53, count, data, checksum
TBytes Busy();                              // 0x96, 0x00, checksum
TBytes Negative(uint8_t reason);            // 0xCA, 0x00, reason, checksum

// A folder of port links ("COM1", "COM2", ...) made for one test and set as
// KUV_PORT_DIR while it lives; removed with its links at the end.
class TPortFolder {
public:
    TPortFolder();
    ~TPortFolder();
    const std::string& Path() const { return Path_; }
    std::string Link(int portIndex) const;  // <folder>/COM<n+1>

private:
    std::string Path_;
    std::string SavedEnv_;
    bool HadEnv_ = false;
};

class TScriptedPeer {
public:
    // Answer to one frame; an empty answer is silence.
    using TResponder = std::function<TBytes(const TBytes& frame)>;

    // A new pseudo-terminal; linked as COM<n+1> into `folder` when given.
    explicit TScriptedPeer(const TPortFolder* folder = nullptr, int portIndex = 0);
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

    const std::string& SlavePath() const { return SlavePath_; }

    // Answers used one per frame, before the responder is asked.
    void QueueAnswer(TBytes answer);
    void SetResponder(TResponder responder);  // default: silence
    void SetEcho(bool on);                    // default on
    void CorruptEchoOfNextFrame();            // flips the last echoed byte of the next frame
    void SetFraming(bool on);                 // off: bytes are only echoed and logged
    // Sends bytes from the far end after `delayMs`, unasked.
    void SendLater(TBytes bytes, int delayMs);

    std::vector<TBytes> Frames() const;  // complete frames received, oldest first
    TBytes Received() const;             // every byte received
    void ClearLog();
    // Waits until `count` frames were received or `timeoutMs` passed.
    bool WaitForFrames(size_t count, int timeoutMs) const;

private:
    void Run();
    void OnByte(uint8_t b, TBytes& out);
    void Write(const TBytes& bytes);

    int Master_ = -1;
    int Slave_ = -1;  // keeps the line alive between the library's opens
    std::string SlavePath_;
    std::string LinkPath_;
    mutable std::mutex Lock_;
    std::deque<TBytes> Answers_;
    TResponder Responder_;
    bool Echo_ = true;
    bool Framing_ = true;
    bool CorruptEcho_ = false;
    struct TLater {
        TBytes Bytes;
        int64_t DueMs;
    };
    std::vector<TLater> Later_;
    TBytes Partial_;
    int64_t PartialSinceMs_ = 0;
    std::vector<TBytes> Frames_;
    TBytes Received_;
    std::atomic<bool> Stop_ {false};
    std::thread Thread_;
};

}  // namespace kuv::test
