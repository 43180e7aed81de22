// The ECU simulator for the Linux-only core tests (header only: the Windows
// builds compile none of them): the unit serves COM1 from a port folder of
// the test's own, which KUV_PORT_DIR names while the test runs; its restart
// takes 100 ms.
#pragma once

#include "TempDir.h"
#include "tools/ecusim/EcuSim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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

}  // namespace kuv::test
