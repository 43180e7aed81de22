// The protocol library as both programs use it: loaded at run time by file
// name, its two exports found, its one protocol object created and set up,
// and all of it released in the right order (the object disconnected, then
// destroyed by the library, then the library freed). The main program's
// data module and kuv-tool both load it through this class.
#pragma once

#include "common/ProtoKuvIntf.h"
#include "common/platform/DynamicLibrary.h"

#include <functional>
#include <string>

namespace kuv {

// How the programs set up the protocol object they use.
inline constexpr int kProgramAnswerTimeoutMs = 1200;  // the unit's time to answer a frame
inline constexpr int kProgramBaudRate = 38400;
inline constexpr int kProgramRtsControl = 1;  // RTS enabled
inline constexpr int kProgramDtrControl = 0;  // DTR disabled

// Gives `proto` the programs' answer time-out, port index, speed and modem
// lines, in that order.
void ApplyProgramSettings(TProtoKuv& proto, int comPort);

class TProtoKuvLibrary {
public:
    enum class TLoad {
        Loaded,     // Object() is the library's protocol object
        NoLibrary,  // the file did not load; SystemError() says why
        NoExports,  // one of the two exports the owner needs is missing
        NoObject,   // the library made no object
    };

    TProtoKuvLibrary() = default;
    ~TProtoKuvLibrary() { Unload(); }
    TProtoKuvLibrary(const TProtoKuvLibrary&) = delete;
    TProtoKuvLibrary& operator=(const TProtoKuvLibrary&) = delete;

    // The library's file in `folder` (with trailing separator): "ProtoKuv.dll"
    // on Windows, "libProtoKuv.so" on POSIX.
    static std::string FileIn(const std::string& folder);

    // Loads the library at `path` and creates its object. On any failure
    // nothing stays loaded.
    TLoad Load(const std::string& path);
    // Disconnects the object when it is connected, destroys it and frees the
    // library; nothing when nothing is loaded.
    void Unload();

    // Called with every library's support entry (none allowed) and object
    // right before the object is released, in this process; kuv-tool keeps
    // the objects' traces for --trace through it. None: nobody is called.
    using TReleaseWatch = std::function<void(const TProtoSupport* support, TProtoKuv* object)>;
    static void WatchReleases(TReleaseWatch watch);

    TProtoKuv* Object() const { return proto_; }
    // The library's optional support entry; none when it has none.
    const TProtoSupport* Support() const { return support_; }
    platform::LibraryHandle Handle() const { return handle_; }
    const std::string& SystemError() const { return systemError_; }

private:
    platform::LibraryHandle handle_ = nullptr;
    TDestroyClassInstance destroy_ = nullptr;
    const TProtoSupport* support_ = nullptr;
    TProtoKuv* proto_ = nullptr;
    std::string systemError_;
};

// What a support entry (none allowed) says about `object`: its trace, its
// port list; empty when there is no entry, the entry lacks the field or
// the object is not the library's.
std::string SupportTraceText(const TProtoSupport* support, TProtoKuv* object);
std::string SupportPortList(const TProtoSupport* support, TProtoKuv* object);
// The library's version; empty when unknown.
std::string SupportVersion(const TProtoSupport* support);

}  // namespace kuv
