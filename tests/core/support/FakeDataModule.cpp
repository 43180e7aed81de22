/*
 * Builds a data module over the fake protocol object and fake clock, in the fixture's own
 * temporary folders, and loads its messages.
 */
#include "FakeDataModule.h"

#include "TestSetup.h"

namespace kuv::test {

TFakeDataModule::TFakeDataModule() {
    TStreamDatiSetup setup = TestSetup(program, documents);
    setup.protocolObject = &proto;
    setup.clock = &clock;
    data = std::make_unique<TStreamDati>(ui, setup);
    data->LoadDataMessages();
}

}  // namespace kuv::test
