/*
 * Loads the protocol library, finds its create and destroy exports and its optional support entry,
 * and creates one protocol object. Unload releases them in reverse order: it disconnects the
 * object, calls the release watch, destroys the object through the library and frees the handle.
 * The release watch is one process-wide function shared by every instance. The support helpers
 * read a field only after checking that the entry's Size covers it, and they give empty text for a
 * missing entry, a missing field or a failed call.
 */
#include "common/ProtoKuvLibrary.h"

#include <cstddef>

namespace kuv {

void ApplyProgramSettings(TProtoKuv& proto, int comPort) {
    proto.SetAnswerTimeout(kProgramAnswerTimeoutMs);
    proto.SetComPort(comPort);
    proto.SetBaudRate(kProgramBaudRate);
    proto.SetRtsControl(kProgramRtsControl);
    proto.SetDtrControl(kProgramDtrControl);
}

namespace {
// A function-local static, so every instance shares one watch, built on first use.
TProtoKuvLibrary::TReleaseWatch& ReleaseWatch() {
    static TProtoKuvLibrary::TReleaseWatch watch;
    return watch;
}
}  // namespace

void TProtoKuvLibrary::WatchReleases(TReleaseWatch watch) { ReleaseWatch() = std::move(watch); }

std::string TProtoKuvLibrary::FileIn(const std::string& folder) {
    return folder + platform::LibraryFileName("ProtoKuv");
}

TProtoKuvLibrary::TLoad TProtoKuvLibrary::Load(const std::string& path) {
    // Any previous library is released first, so an instance holds at most one library.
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
    // Optional: a library without it simply gives no trace.
    if (auto get = reinterpret_cast<TGetProtoSupport>(platform::FindSymbol(handle_, kSupportExportName))) support_ = get();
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
        // The watch runs while the object still exists, so it can still read the object's trace.
        if (ReleaseWatch()) ReleaseWatch()(support_, proto_);
        destroy_(proto_);
        proto_ = nullptr;
    }
    destroy_ = nullptr;
    support_ = nullptr;
    if (handle_) platform::FreeLibraryHandle(handle_);
    handle_ = nullptr;
}

namespace {

// Whether the library's entry, of `support->Size` bytes, holds the field
// that ends at `end`.
bool Holds(const TProtoSupport* support, size_t end) { return support && support->Size >= end; }

void Append(void* context, const char* text, size_t length) { static_cast<std::string*>(context)->append(text, length); }

}  // namespace

std::string SupportTraceText(const TProtoSupport* support, TProtoKuv* object) {
    std::string text;
    // On a 64-bit build, an entry whose Size is 16 holds only Size and Version. WriteTrace would
    // end at byte 24, so no trace is asked for. A failed call may already have appended text,
    // which is then discarded.
    if (object && Holds(support, offsetof(TProtoSupport, WriteTrace) + sizeof support->WriteTrace) &&
        support->WriteTrace && !support->WriteTrace(object, &Append, &text))
        text.clear();
    return text;
}

std::string SupportPortList(const TProtoSupport* support, TProtoKuv* object) {
    std::string text;
    if (object && Holds(support, offsetof(TProtoSupport, ListPorts) + sizeof support->ListPorts) &&
        support->ListPorts && !support->ListPorts(object, &Append, &text))
        text.clear();
    return text;
}

std::string SupportVersion(const TProtoSupport* support) {
    if (!Holds(support, offsetof(TProtoSupport, Version) + sizeof support->Version) || !support->Version) return {};
    return support->Version;
}

}  // namespace kuv
