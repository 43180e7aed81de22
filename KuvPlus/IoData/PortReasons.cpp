#include "KuvPlus/IoData/PortReasons.h"

#include "common/ProtoKuvIntf.h"

namespace kuv {

bool TPortReasons::Take(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (message != WM_PROTO_PORT_ERROR) return false;
    if (lParam != 0) entries_.push_back({int(wParam), reinterpret_cast<const char*>(lParam)});
    return true;
}

namespace {
// The protocol library's words for a port the system refused this user (its
// access rights), as opposed to one another program holds.
constexpr const char* kPortAccessDenied = "access denied";
}  // namespace

bool TPortReasons::AccessDenied() const {
    for (const TEntry& e : entries_)
        if (e.Reason.find(kPortAccessDenied) != std::string::npos) return true;
    return false;
}

std::string TPortReasons::For(int port) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->Port == port) return it->Reason;
    return {};
}

std::string TPortReasons::Text(size_t maxLines) const {
    std::string text;
    for (size_t i = 0; i < entries_.size() && i < maxLines; ++i) {
        if (!text.empty()) text += '\n';
        text += "COM" + std::to_string(entries_[i].Port + 1) + ": " + entries_[i].Reason;
    }
    if (entries_.size() > maxLines) text += "\n(" + std::to_string(entries_.size() - maxLines) + " more)";
    return text;
}

}  // namespace kuv
