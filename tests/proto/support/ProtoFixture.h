// Shared pieces of the protocol tests: a notification recorder, a protocol
// object on an in-memory line (link-layer and command tests), and one on a
// pseudo-terminal of the test's own (tests of the real serial port).
#pragma once

#include "FakeLine.h"
#include "ScriptedPeer.h"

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

// Short time-outs keep failing exchanges on a real terminal fast: a read
// gives up after 25 ms per byte + 100 ms, the first answer byte after
// 25 + 150 ms.
inline constexpr int kTestReadIntervalMs = 50;
inline constexpr int kTestAnswerTimeoutMs = 150;

// The object on COM1 of the test's own port folder, a pseudo-terminal.
class TPtyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Peer = std::make_unique<TScriptedPeer>(Ports, 0);
        Proto = std::make_unique<kuv::proto::TProtoKUV>();
        Proto->SetComPort(0);
        Proto->SetReadInterval(kTestReadIntervalMs);
    }

    TPortFolder Ports;
    std::unique_ptr<TScriptedPeer> Peer;
    std::unique_ptr<kuv::proto::TProtoKUV> Proto;
};

}  // namespace kuv::test
