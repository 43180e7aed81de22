// The protocol object on a pseudo-terminal of the test's own, for the tests
// of the real serial port (POSIX only, like the scripted peer under it).
#pragma once

#include "ProtoFixture.h"
#include "ScriptedPeer.h"

#include "ProtoKuv/KuvProtocol.h"

#include <gtest/gtest.h>

#include <memory>

namespace kuv::test {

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
