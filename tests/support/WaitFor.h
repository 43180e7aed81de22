// Waiting for an event in a test: the condition it means, polled under a
// generous deadline, never a sleep followed by a look.
#pragma once

#include <chrono>
#include <thread>

namespace kuv::test {

// For what is on its way: long enough for a machine busy with other work,
// and only ever waited out when the test fails.
inline constexpr int kGenerousMs = 5000;

// Polls `done` until it holds or `timeoutMs` passed; returns whether it holds.
template <typename F>
bool WaitFor(F done, int timeoutMs = kGenerousMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kuv::test
