#include "FakeDataModule.h"

namespace kuv::test {

TFakeDataModule::TFakeDataModule() {
    program.Write("Languages.ini", "[MainStrings]\n");
    TStreamDatiSetup setup;
    setup.programFolder = program.Path() + "/";
    const std::string docs = documents.Path();
    setup.documentsFolder = [docs] { return std::optional<std::string>(docs); };
    setup.protocolObject = &proto;
    data = std::make_unique<TStreamDati>(ui, setup);
    data->LoadDataMessages();
    data->EngineClock = {[this] { return nowMs; }, [this](int ms) { nowMs += uint32_t(ms); }};
}

}  // namespace kuv::test
