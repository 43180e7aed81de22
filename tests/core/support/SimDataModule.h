// The data module over the real protocol object, talking to the ECU
// simulator on a pseudo-terminal, for the Linux-only core tests (header
// only: the Windows builds compile none of them), the unit on COM1
// (SimUnit.h).
#pragma once

#include "FakeUi.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "ProtoKuv/KuvProtocol.h"
#include "SimUnit.h"
#include "TempDir.h"
#include "TestSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kuv::test {

// A data module over the real protocol object, the unit on COM1.
class SimDataModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartUnitOnCom1(ports, sim);
        if (HasFatalFailure()) return;
        TStreamDatiSetup setup = TestSetup(program, documents);
        setup.protocolObject = &proto;
        data = std::make_unique<TStreamDati>(ui, setup);
        data->LoadDataMessages();
    }
    void TearDown() override {
        data.reset();
        sim.reset();
        unsetenv("KUV_PORT_DIR");
    }

    // Finds the unit on COM1 and connects, as the program does before its
    // first pass.
    void ConnectUnit() {
        TKuvIdentity identity;
        ASSERT_TRUE(proto.ScanPorts(identity, 0, 0));
        ASSERT_TRUE(proto.ConnectAnyMode());
    }

    TTempDir ports, program, documents;
    TFakeUi ui;
    proto::TProtoKUV proto;
    std::unique_ptr<ecusim::TEcuSim> sim;
    std::unique_ptr<TStreamDati> data;
};

}  // namespace kuv::test
