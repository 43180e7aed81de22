// What the protocol library said about ports that would not open while the
// program looked for the unit (WM_PROTO_PORT_ERROR), kept to be shown when
// no unit was found: a port that is missing (no adapter, no driver) reads
// differently from one that another program holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kuv {

class TPortReasons {
public:
    // Keeps the reason when the notice is a port's; false for other notices.
    bool Take(uint32_t message, intptr_t wParam, intptr_t lParam);
    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }
    // Whether the system refused this user a port (on Linux, a user not in
    // the group that owns the serial devices).
    bool AccessDenied() const;
    // The reason given for port index `port`, the latest; empty when none.
    std::string For(int port) const;
    // One "COMn: reason" line per port, in the order they came, joined by
    // line feeds; beyond `maxLines` one more line says how many are left out.
    std::string Text(size_t maxLines = SIZE_MAX) const;

private:
    struct TEntry {
        int Port;
        std::string Reason;
    };
    std::vector<TEntry> entries_;
};

}  // namespace kuv
