// Shared pieces of the protocol tests: a notification recorder and a
// protocol object wired to a scripted peer on COM1 with short time-outs.
#pragma once

#include "ScriptedPeer.h"

#include "ProtoKuv/KuvProtocol.h"

#include <gtest/gtest.h>

#include <memory>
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
        return 0;
    }
    std::vector<TNotice> Posted() const {
        std::vector<TNotice> out;
        for (const auto& n : Notices)
            if (n.Posted) out.push_back(n);
        return out;
    }
    std::vector<TNotice> Notices;
};

// Short time-outs keep failing exchanges fast: a read gives up after
// 25 ms per byte + 100 ms, the first answer byte after 25 + 150 ms.
inline constexpr int kTestReadIntervalMs = 50;
inline constexpr int kTestAnswerTimeoutMs = 150;
inline constexpr int kTestBusyDelayMs = 20;

class TProtoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Peer = std::make_unique<TScriptedPeer>(&Ports, 0);
        Proto = std::make_unique<kuv::proto::TProtoKUV>();
        Proto->SetComPort(0);
        Proto->SetReadInterval(kTestReadIntervalMs);
        Proto->SetAnswerTimeout(kTestAnswerTimeoutMs);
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

    TPortFolder Ports;
    std::unique_ptr<TScriptedPeer> Peer;
    TNoticeRecorder Notices;
    std::unique_ptr<kuv::proto::TProtoKUV> Proto;
};

}  // namespace kuv::test
