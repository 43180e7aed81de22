// What the window benchmarks share: a simulated unit on COM1 of a private
// port folder, pacing its bytes at 38400 baud as on the wire, and the
// program's data module on it as the program runs it (real message
// services, the protocol library loaded by file name), with the
// application's windows drawn off screen.
#pragma once

#include "KuvPlus/IoData/StreamDati.h"
#include "TempDir.h"
#include "common/qt/QtUiServices.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <memory>

namespace kuv::bench {

inline constexpr int kBaudRate = 38400;

class TPacedUnitWindow {
public:
    // `program`: the benchmark's name, the application's first argument.
    explicit TPacedUnitWindow(const char* program);
    // The simulator runs and the data module is bound; otherwise the reason
    // was printed.
    bool Ready() const { return data_ != nullptr; }

    ecusim::TEcuSim& Sim() { return *sim_; }
    TQtUiServices& Ui() { return ui_; }
    TStreamDati& Data() { return *data_; }
    const test::TTempDir& Documents() const { return documents_; }

private:
    test::TTempDir ports_, program_, documents_;
    std::unique_ptr<ecusim::TEcuSim> sim_;
    int argc_ = 1;
    char* argv_[2] = {};
    std::unique_ptr<QApplication> app_;
    TQtUiServices ui_;
    std::unique_ptr<TStreamDati> data_;
};

}  // namespace kuv::bench
