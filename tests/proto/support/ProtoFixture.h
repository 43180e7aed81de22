// Shared pieces of the protocol tests that run on every platform: a
// notification recorder and a protocol object on an in-memory line
// (link-layer, command and download tests). The object on a pseudo-terminal
// is in PtyFixture.h (POSIX only).
#pragma once

#include "FakeLine.h"

#include "ProtoKuv/KuvProtocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kuv::test {

struct TNotice {
    bool Posted;  // false: sent
    uint32_t Message;
    intptr_t WParam;
    intptr_t LParam;
    bool operator==(const TNotice&) const = default;
};

class TNoticeRecorder final : public kuv::TNotifyTarget {
public:
    void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        Notices.push_back({true, message, wParam, lParam});
    }
    intptr_t Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
        Notices.push_back({false, message, wParam, lParam});
        if (message == kuv::WM_PROTO_PORT_ERROR) PortErrors.push_back(reinterpret_cast<const char*>(lParam));
        return 0;
    }
    std::vector<TNotice> Posted() const {
        std::vector<TNotice> out;
        for (const auto& n : Notices)
            if (n.Posted) out.push_back(n);
        return out;
    }
    std::vector<TNotice> Notices;
    std::vector<std::string> PortErrors;  // the reasons of WM_PROTO_PORT_ERROR, as sent
};

inline constexpr int kTestBusyDelayMs = 20;

// The object on COM1, an in-memory line, with the owner's time-outs: the
// object waits on the lines' clock, which makes them cost nothing.
class TProtoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Peer = &Lines.Add(0);
        Proto = std::make_unique<kuv::proto::TProtoKUV>(Lines.NewPort(), Lines.Clock());
        Proto->SetComPort(0);
        Proto->SetBusyDelay(kTestBusyDelayMs);
        Proto->SetNotifyWindow(&Notices);
    }

    // Connects through the peer and forgets the connect frame and notice.
    void ConnectUnit() {
        Peer->QueueAnswer(Positive());
        ASSERT_TRUE(Proto->Connect()) << std::hex << Proto->GetErrorFlags();
        Peer->ClearLog();
        Notices.Notices.clear();
    }

    TFakePorts Lines;
    TFakeLine* Peer = nullptr;
    TNoticeRecorder Notices;
    std::unique_ptr<kuv::proto::TProtoKUV> Proto;
};

}  // namespace kuv::test
