// A simulated unit (tools/ecusim) on a port of a port folder of the
// caller's own: the one way tests and benchmarks put a unit on a line. The
// program finds the port there while KUV_PORT_DIR names the folder.
#pragma once

#include "tools/ecusim/EcuSim.h"

#include <memory>
#include <string>

namespace kuv::test {

// The unit with `options`, serving `portName` ("COM1") in `portDir`, started;
// when it could not start, IsRunning() is false and LastError() says why.
inline std::unique_ptr<ecusim::TEcuSim> StartUnitOnPort(const std::string& portDir, const std::string& portName,
                                                        ecusim::TEcuSimOptions options = {}) {
    options.PortDir = portDir;
    options.PortName = portName;
    auto sim = std::make_unique<ecusim::TEcuSim>(std::move(options));
    sim->Start();
    return sim;
}

}  // namespace kuv::test
