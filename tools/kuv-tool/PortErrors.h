// What the protocol library says about ports that do not open
// (WM_PROTO_PORT_ERROR), kept by a command while it works and printed when
// it fails, so that the installer can tell a port that is missing (no
// adapter, no driver) from one that another program holds.
#pragma once

#include "common/ProtoKuvIntf.h"

#include <string>
#include <vector>

namespace kuv::tool {

class TPortErrors final : public TNotifyTarget {
public:
    // Hears the library of `proto` until destroyed.
    explicit TPortErrors(TProtoKuv& proto);
    ~TPortErrors();
    TPortErrors(const TPortErrors&) = delete;
    TPortErrors& operator=(const TPortErrors&) = delete;

    void Post(uint32_t, intptr_t, intptr_t) override {}
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) override;

    // The reason given for port index `port`; empty when none was.
    std::string For(int port) const;
    // Every reason, one "COMn: reason" line each, on standard error.
    void Print() const;

private:
    struct TEntry {
        int Port;
        std::string Reason;
    };
    TProtoKuv& proto_;
    std::vector<TEntry> entries_;
};

}  // namespace kuv::tool
