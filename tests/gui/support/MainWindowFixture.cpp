/*
 * Prepares each test's folders, environment and settings, and builds the data module and then the
 * window on it in Open. TearDown destroys them in reverse: the window before the data module, then
 * the units, then the ports variable.
 */
#include "MainWindowFixture.h"

#include "SimulatedUnit.h"
#include "TestSetup.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <cstdlib>

namespace kuv::test {

void MainWindowFixture::SetUp() {
    // Set for the whole process, so code that runs later finds this test's ports folder, the same
    // one AddUnit starts units in.
    setenv("KUV_PORT_DIR", ports.Path().c_str(), 1);
    setup = TestSetup(program, documents);
    setup.libraryPath = std::string(KUV_BIN_DIR) + "/libProtoKuv.so";
    // Boxes and long work run the event loop, as in the program.
    ui.eventLoop = [] { QApplication::processEvents(); };
}

void MainWindowFixture::TearDown() {
    form.reset();
    data.reset();
    sims.clear();
    unsetenv("KUV_PORT_DIR");
}

ecusim::TEcuSim& MainWindowFixture::AddUnit(const std::string& comName, ecusim::TEcuSimOptions options) {
    auto sim = StartUnitOnPort(ports.Path(), comName, std::move(options));
    EXPECT_TRUE(sim->IsRunning()) << sim->LastError();
    sims.push_back(std::move(sim));
    return *sims.back();
}

void MainWindowFixture::Open(int lastPort) {
    data = std::make_unique<TStreamDati>(*services, setup);
    // Without a bound library no window is built, and the test stops here.
    ASSERT_TRUE(data->Bound());
    form = std::make_unique<TFormMain>(*data);
    form->SetPortRange(0, lastPort);
    form->show();
    WaitUntilShown();
    ui.boxes.clear();
}

void MainWindowFixture::WaitUntilShown() {
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

std::string MainWindowFixture::LabelText(const char* name) const {
    return Control<QLabel>(name)->text().toStdString();
}

}  // namespace kuv::test
