// The simulated unit behind TEcuSim, private to the simulator: its state,
// all of it under one lock, and what it does, one file per concern:
//   EcuSimFrames.cpp  frames and answers: where a frame ends, the command set,
//                     item reads and writes, checksum and refusals
//   EcuSimBoot.cpp    the boot loader: handshake and S-records, the image they
//                     fill, the new application at the end record
//   EcuSimFaults.cpp  faults and timing: injected faults, the request log, the
//                     pauses of a restart and of entering the boot loader
//   EcuSimServe.cpp   the serving thread: bytes in, echo and answer out at the
//                     wire's pace, the port plugged and unplugged
//   EcuSim.cpp        the unit's identity, item memory and status values
#pragma once

#include "tools/ecusim/EcuMemory.h"
#include "tools/ecusim/EcuSim.h"
#include "tools/ecusim/SimPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kuv::ecusim {

using Clock = std::chrono::steady_clock;

inline constexpr int kIdleWaitMs = 20;        // how often the serving thread looks at its timers
inline constexpr size_t kMaxAnswerData = 254;  // data bytes of one positive answer
inline constexpr size_t kMaxRestartAnswer = 5;
inline constexpr int kBitsPerByte = 10;        // start bit, 8 data bits, stop bit

enum class TMode { Application, BootLoader };

// What the unit does once its answer has left the line.
enum class TAfter { Nothing, Restart, EnterBootLoader, StartApplication };

struct TReply {
    std::vector<uint8_t> Answer;  // bytes after the echo (empty: silence)
    bool CorruptEcho = false;     // alter the echo of the frame's last byte
    bool DropEcho = false;        // send no echo for the frame
    int DelayMs = 0;              // between echo and answer
    TAfter After = TAfter::Nothing;
};

inline uint8_t Sum(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint8_t(s);
}

// A positive answer carrying `data` (cut to what an answer can hold).
std::vector<uint8_t> Positive(std::vector<uint8_t> data);

inline std::vector<uint8_t> BusyAnswer(uint8_t code) {
    return {kAnswerBusy, code, uint8_t(kAnswerBusy + code)};
}

inline std::vector<uint8_t> NegativeAnswer(uint8_t code, uint8_t reason) {
    return {kAnswerNegative, code, reason, uint8_t(kAnswerNegative + code + reason)};
}

inline std::vector<uint8_t> Refusal(uint8_t code, uint8_t reason) { return NegativeAnswer(code, reason); }

inline void PutValue(std::vector<uint8_t>& out, int value, int width) {
    out.push_back(uint8_t(value));
    if (width == 2) out.push_back(uint8_t(value >> 8));
}

inline int GetValue(const uint8_t* p, int width) { return width == 2 ? p[0] | (p[1] << 8) : p[0]; }

// Direction of a request by its function group; Any for groups the unit
// does not know.
inline TSimDirection DirectionOf(uint8_t header) {
    switch (header >> 3) {
    case 0: return TSimDirection::System;
    case 1:
    case 5:
    case 9: return TSimDirection::Read;
    case 2:
    case 6: return TSimDirection::Write;
    default: return TSimDirection::Any;
    }
}

inline bool Matches(const TSimMatch& m, TSimDirection dir, int code) {
    if (m.Direction != TSimDirection::Any && m.Direction != dir) return false;
    return m.Code < 0 || m.Code == code;
}

struct TEcuSim::TImpl {
    TEcuSimOptions opt;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::unique_ptr<TSimPort> port = TSimPort::Create();
    std::thread thread;
    bool running = false;
    bool stopRequested = false;
    std::string lastError;
    std::string slavePath;
    std::string linkPath;
    bool plugged = false;

    // Unplug/replug requests for the serving thread, which owns the port.
    enum class TControl { None, Unplug, Replug };
    TControl control = TControl::None;
    bool controlRemoveLink = false;
    std::optional<std::vector<uint8_t>> controlSerial;
    bool controlResult = false;
    uint64_t controlSeq = 0, controlDone = 0;

    // the unit
    TEcuMemory memory;
    TSimIdentity identity;
    bool sixBytes = true;
    TMode mode = TMode::Application;
    uint8_t bootStatus = 0xAC;
    bool connected = false;
    Clock::time_point unresponsiveUntil{};
    Clock::time_point notReadyUntil{};
    std::optional<TMode> modeAfterPause;
    bool readyPending = false;
    bool erased = false;
    bool handshaken = false;
    bool hasApplication = true;  // false from an erase until a download's end record
    int records = 0;
    std::vector<std::vector<uint8_t>> bootRecords;  // accepted since the last erase
    std::map<uint32_t, uint8_t> image;              // what they put in program memory
    int erases = 0;

    // faults
    struct TFaultEntry {
        TSimMatch Match;
        TSimFault Fault;
    };
    std::vector<TFaultEntry> faults;
    std::mt19937 rng{0x4B5534u};

    // log
    int requests = 0;
    int badChecksums = 0;
    uint64_t bytesIn = 0;
    std::map<std::pair<int, int>, int> counts;  // (direction, code) -> frames
    std::deque<TSimRequest> frames;

    // serving thread only
    std::vector<uint8_t> rx;
    Clock::time_point lastByte{};
    Clock::time_point nextFree{};

    // Whether the unit answers at `now`: not in the pause of a restart or of
    // its way into the boot loader.
    bool ResponsiveLocked(Clock::time_point now) const { return now >= unresponsiveUntil; }

    // --- frames and answers (EcuSimFrames.cpp) ---------------------------------
    // Total length of the frame begun in rx, or 0 while it cannot be told yet.
    size_t FrameLengthLocked() const;
    TReply HandleFrameLocked(const std::vector<uint8_t>& frame);
    TReply ReplyLocked(const std::vector<uint8_t>& frame, bool responsive);
    std::vector<uint8_t> IdentityBytesLocked() const;
    TReply ServeLocked(uint8_t header, uint8_t code, const std::vector<uint8_t>& payload);
    TReply SystemLocked(uint8_t command, const std::vector<uint8_t>& payload);
    TReply ReadValueLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p);
    TReply ReadArrayLocked(const TSimItem& item, uint8_t code, const std::vector<uint8_t>& p);
    TReply WriteValueLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p);
    TReply WriteArrayLocked(TSimItem& item, uint8_t code, const std::vector<uint8_t>& p);

    // --- the boot loader (EcuSimBoot.cpp) --------------------------------------
    // A fault on a boot-loader frame: no answer (Silence), a refusal
    // (Negative, Refuse: the NAK pair) or other bytes (Raw) in place of
    // `normal`; other kinds leave it.
    TReply BootFaultLocked(const TSimFault& fault, TReply normal);
    TReply BootRecordLocked(const std::vector<uint8_t>& rec, bool responsive);

    // --- faults and timing (EcuSimFaults.cpp) ----------------------------------
    void UpdateTimersLocked(Clock::time_point now);
    void BeginRestartLocked(TMode next, int pauseMs, int notReadyMs);
    void ApplyAfterLocked(TAfter after);
    void LogFrameLocked(const std::vector<uint8_t>& frame);
    void LogFrameLocked(const std::vector<uint8_t>& frame, TSimDirection dir, int code);
    std::optional<TSimFault> TakeFaultLocked(TSimDirection dir, int code);
    // The answer a fault gives in place of (or on top of) the normal one.
    TReply FaultReplyLocked(const TSimFault& fault, uint8_t header, uint8_t code, const std::vector<uint8_t>& payload);

    // --- the serving thread (EcuSimServe.cpp) ----------------------------------
    // Sends bytes to the PC; with pacing each byte leaves 10 bit times after
    // the previous one, as on the wire.
    void Emit(const std::vector<uint8_t>& bytes);
    void HandleControlLocked();
    void DoUnplugLocked(bool removeLink);
    bool DoReplugLocked(const std::optional<std::vector<uint8_t>>& serial);
    void SetSerialLocked(std::vector<uint8_t> serial);
    // Asks the serving thread to run an unplug or replug, or runs it here
    // when the unit is not being served.
    bool RunControl(TControl what, bool removeLink, std::optional<std::vector<uint8_t>> serial);
    void Serve();
};

}  // namespace kuv::ecusim
