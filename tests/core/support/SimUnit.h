// The simulated unit of the core tests: COM1 of a port folder of the test's
// own, which KUV_PORT_DIR names while the test runs; its restart takes
// 100 ms.
#pragma once

#include "SimulatedUnit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kuv::test {

// Starts the unit as COM1 in `ports` and points KUV_PORT_DIR there.
inline void StartUnitOnCom1(const TTempDir& ports, std::unique_ptr<ecusim::TEcuSim>& sim) {
    setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);
    ecusim::TEcuSimOptions options;
    options.RestartUnresponsiveMs = 100;
    sim = StartUnitOnPort(ports.Path(), "COM1", options);
    ASSERT_TRUE(sim->IsRunning()) << sim->LastError();
}

}  // namespace kuv::test
