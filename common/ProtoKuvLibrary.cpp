#include "common/ProtoKuvLibrary.h"

namespace kuv {

void ApplyProgramSettings(TProtoKuv& proto, int comPort) {
    proto.SetAnswerTimeout(kProgramAnswerTimeoutMs);
    proto.SetComPort(comPort);
    proto.SetBaudRate(kProgramBaudRate);
    proto.SetRtsControl(kProgramRtsControl);
    proto.SetDtrControl(kProgramDtrControl);
}

std::string TProtoKuvLibrary::FileIn(const std::string& folder) {
    return folder + platform::LibraryFileName("ProtoKuv");
}

TProtoKuvLibrary::TLoad TProtoKuvLibrary::Load(const std::string& path) {
    Unload();
    systemError_.clear();
    handle_ = platform::LoadLibraryFile(path, &systemError_);
    if (!handle_) return TLoad::NoLibrary;
    auto create = reinterpret_cast<TCreateClassInstance>(platform::FindSymbol(handle_, kCreateExportName));
    destroy_ = reinterpret_cast<TDestroyClassInstance>(platform::FindSymbol(handle_, kDestroyExportName));
    if (!create || !destroy_) {
        Unload();
        return TLoad::NoExports;
    }
    proto_ = create();
    if (!proto_) {
        Unload();
        return TLoad::NoObject;
    }
    return TLoad::Loaded;
}

void TProtoKuvLibrary::Unload() {
    if (proto_) {
        if (proto_->IsConnected()) proto_->Disconnect();
        destroy_(proto_);
        proto_ = nullptr;
    }
    destroy_ = nullptr;
    if (handle_) platform::FreeLibraryHandle(handle_);
    handle_ = nullptr;
}

}  // namespace kuv
