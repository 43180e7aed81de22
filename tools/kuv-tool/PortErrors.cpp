#include "PortErrors.h"

#include <cstdio>

namespace kuv::tool {

TPortErrors::TPortErrors(TProtoKuv& proto) : proto_(proto) { proto_.SetNotifyWindow(this); }

TPortErrors::~TPortErrors() { proto_.SetNotifyWindow(nullptr); }

intptr_t TPortErrors::Send(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (message == WM_PROTO_PORT_ERROR && lParam != 0)
        entries_.push_back({int(wParam), reinterpret_cast<const char*>(lParam)});
    return 0;
}

std::string TPortErrors::For(int port) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->Port == port) return it->Reason;
    return {};
}

void TPortErrors::Print() const {
    for (const TEntry& e : entries_) std::fprintf(stderr, "COM%d: %s\n", e.Port + 1, e.Reason.c_str());
}

}  // namespace kuv::tool
