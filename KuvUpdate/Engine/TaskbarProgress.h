// The progress shown on the window's task-bar button during an
// installation (Windows); nothing on other systems.
#pragma once

#include <cstdint>
#include <memory>

namespace kuv::update {

class TTaskbarProgress {
public:
    // For the native window `window`; without a task bar it does nothing.
    explicit TTaskbarProgress(uintptr_t window);
    // Back to "no progress".
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress&) = delete;
    TTaskbarProgress& operator=(const TTaskbarProgress&) = delete;

    void SetValue(uint64_t done, uint64_t total);

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace kuv::update
