// kuv-tool hears the protocol library's reasons for ports that do not open
// while a command works, to print them when the command fails.
#pragma once

#include "KuvPlus/IoData/PortReasons.h"
#include "common/ProtoKuvIntf.h"

namespace kuv::tool {

class TPortErrors final : public TNotifyTarget {
public:
    // Hears the library of `proto` until destroyed.
    explicit TPortErrors(TProtoKuv& proto) : proto_(proto) { proto_.SetNotifyWindow(this); }
    ~TPortErrors() { proto_.SetNotifyWindow(nullptr); }
    TPortErrors(const TPortErrors&) = delete;
    TPortErrors& operator=(const TPortErrors&) = delete;

    void Post(uint32_t, intptr_t, intptr_t) override {}
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        reasons_.Take(message, wParam, lParam);
        return 0;
    }

    std::string For(int port) const { return reasons_.For(port); }
    // Every reason, one "COMn: reason" line each, on standard error.
    void Print() const;

private:
    TProtoKuv& proto_;
    TPortReasons reasons_;
};

}  // namespace kuv::tool
