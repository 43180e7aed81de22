// A clock for tests: time passes only when the code under test sleeps on
// it (or a fake line waits on it), at once and exactly as long as asked.
#pragma once

#include "common/Clock.h"

#include <algorithm>
#include <cstdint>

namespace kuv::test {

class TFakeClock final : public TClock {
public:
    int64_t NowMs() override { return nowMs_; }
    void SleepMs(int ms) override {
        if (ms > 0) nowMs_ += ms;
    }
    // Moves the count on to `ms`; never back.
    void AdvanceTo(int64_t ms) { nowMs_ = std::max(nowMs_, ms); }

private:
    int64_t nowMs_ = 0;
};

}  // namespace kuv::test
