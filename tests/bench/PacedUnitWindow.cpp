/*
 * Builds the fixture the window benchmarks share. It points the port folder variable at a private
 * directory, starts a paced simulator on COM1 there, then creates the application and a data
 * module that loads the protocol library by file path. If the simulator or the binding fails, it
 * prints the reason and returns early, so data_ stays null and Ready() reports false.
 */
#include "PacedUnitWindow.h"

#include "KuvPlus/Main/FormMain.h"
#include "SimulatedUnit.h"
#include "TestSetup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kuv::bench {

TPacedUnitWindow::TPacedUnitWindow(const char* program) : ui_(kApplicationTitle) {
    // Only set when unset, so a platform the caller chose still wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KUV_PORT_DIR", ports_.Path().c_str(), 1);

    ecusim::TEcuSimOptions options;
    options.Pacing = true;
    options.BaudRate = kBaudRate;
    sim_ = test::StartUnitOnPort(ports_.Path(), "COM1", options);
    if (!sim_->IsRunning()) {
        std::fprintf(stderr, "simulator: %s\n", sim_->LastError().c_str());
        return;
    }

    argv_[0] = const_cast<char*>(program);
    app_ = CreateApplication(argc_, argv_);
    ui_.SetUnattended(true);  // a box would be noted on standard error, not wait
    TStreamDatiSetup setup = test::TestSetup(program_, documents_);
    setup.libraryPath = std::string(KUV_BIN_DIR) + "/libProtoKuv.so";
    auto data = std::make_unique<TStreamDati>(ui_, setup);
    // data_ takes the module only after it binds; otherwise the module is destroyed here.
    if (!data->Bound()) {
        std::fprintf(stderr, "the protocol library did not bind\n");
        return;
    }
    data_ = std::move(data);
}

}  // namespace kuv::bench
