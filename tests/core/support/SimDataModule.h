// The data module over the real protocol object, talking to the ECU
// simulator on a pseudo-terminal, for the Linux-only core tests (header
// only: the Windows builds compile none of them). The unit serves COM1 from
// a port folder of the test's own, which KUV_PORT_DIR names while the test
// runs; its restart takes 100 ms.
#pragma once

#include "FakeUi.h"
#include "IoData/StreamDati.h"
#include "ProtoKuv/KuvProtocol.h"
#include "TempDir.h"
#include "TestSetup.h"
#include "tools/ecusim/EcuSim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kuv::test {

// Starts the unit as COM1 in `ports` and points KUV_PORT_DIR there.
inline void StartUnitOnCom1(const TTempDir& ports, std::unique_ptr<ecusim::TEcuSim>& sim) {
    setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);
    ecusim::TEcuSimOptions options;
    options.PortDir = ports.Path();
    options.PortName = "COM1";
    options.RestartUnresponsiveMs = 100;
    sim = std::make_unique<ecusim::TEcuSim>(options);
    ASSERT_TRUE(sim->Start()) << sim->LastError();
}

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
