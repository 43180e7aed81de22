/*
 * Drives the Windows task-bar progress through the shell's ITaskbarList3 object. The constructor
 * creates and initialises it and sets the normal state, SetValue passes the amounts on, and the
 * destructor clears the progress and releases the object. When creation or HrInit fails, list
 * stays null and every later call does nothing.
 */
#include "KuvUpdate/Engine/TaskbarProgress.h"

#include <windows.h>
#include <shobjidl.h>

namespace kuv::update {

struct TTaskbarProgress::TImpl {
    HWND window = nullptr;
    ITaskbarList3* list = nullptr;
};

TTaskbarProgress::TTaskbarProgress(uintptr_t window) : impl_(std::make_unique<TImpl>()) {
    impl_->window = reinterpret_cast<HWND>(window);
    void* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) return;
    impl_->list = static_cast<ITaskbarList3*>(list);
    if (FAILED(impl_->list->HrInit())) {
        impl_->list->Release();
        impl_->list = nullptr;
        return;
    }
    impl_->list->SetProgressState(impl_->window, TBPF_NORMAL);
}

TTaskbarProgress::~TTaskbarProgress() {
    if (!impl_->list) return;
    impl_->list->SetProgressState(impl_->window, TBPF_NOPROGRESS);
    impl_->list->Release();
}

void TTaskbarProgress::SetValue(uint64_t done, uint64_t total) {
    if (impl_->list) impl_->list->SetProgressValue(impl_->window, done, total);
}

}  // namespace kuv::update
