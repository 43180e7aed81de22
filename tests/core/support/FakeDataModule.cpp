#include "FakeDataModule.h"

#include "TestSetup.h"

namespace kuv::test {

TFakeDataModule::TFakeDataModule() {
    TStreamDatiSetup setup = TestSetup(program, documents);
    setup.protocolObject = &proto;
    data = std::make_unique<TStreamDati>(ui, setup);
    data->LoadDataMessages();
    data->EngineClock = {[this] { return nowMs; }, [this](int ms) { nowMs += uint32_t(ms); }};
}

}  // namespace kuv::test
