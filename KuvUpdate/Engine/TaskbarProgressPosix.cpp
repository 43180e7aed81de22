#include "KuvUpdate/Engine/TaskbarProgress.h"

namespace kuv::update {

// No task bar progress on these desktops.
struct TTaskbarProgress::TImpl {};

TTaskbarProgress::TTaskbarProgress(uintptr_t) {}
TTaskbarProgress::~TTaskbarProgress() = default;
void TTaskbarProgress::SetValue(uint64_t, uint64_t) {}

}  // namespace kuv::update
