// The clock of everything that waits on the unit: the protocol object
// (busy delay, boot-loader pauses, polling), the data module (end of a
// configuration) and the connection sequence (the watch's reconnection).
// The programs use SystemClock(); tests hand in a clock of their own whose
// sleep only moves its count on, so the seconds a unit may take cost them
// nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace kuv {

class TClock {
public:
    // Milliseconds on a count that never goes back; only differences mean
    // anything.
    virtual int64_t NowMs() = 0;
    // Returns once `ms` have passed on this clock; at once for ms <= 0.
    virtual void SleepMs(int ms) = 0;

protected:
    ~TClock() = default;
};

// The machine's steady clock; the calling thread really sleeps.
class TSystemClock final : public TClock {
public:
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SleepMs(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

inline TClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

}  // namespace kuv
