// The library's exports: the two the owner needs, and the optional support
// entry (ProtoKuvIntf.h). Everything else in the library is hidden; the
// owner reaches the protocol object only through its virtual operations.
#include "ProtoKuv/KuvProtocol.h"
#include "ProtoKuv/ProtoSupport.h"

#include <new>

#if defined(_WIN32)
#define KUV_EXPORT __declspec(dllexport)
#else
#define KUV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
KUV_EXPORT kuv::TProtoKuv* _CreateClassInstance();
KUV_EXPORT void _DestroyClassInstance(kuv::TProtoKuv* object);
KUV_EXPORT const kuv::TProtoSupport* _GetProtoSupport();
}

// A new protocol object with its defaults, port closed; none when out of memory.
extern "C" KUV_EXPORT kuv::TProtoKuv* _CreateClassInstance() {
    try {
        return new kuv::proto::TProtoKUV();
    } catch (...) {
        return nullptr;  // nothing is thrown across the library's boundary
    }
}

// Closes the port if open (nothing is sent to the unit) and frees the
// object. Given none, does nothing.
extern "C" KUV_EXPORT void _DestroyClassInstance(kuv::TProtoKuv* object) { delete object; }

// The support entry: the library's version, an object's trace and port list.
extern "C" KUV_EXPORT const kuv::TProtoSupport* _GetProtoSupport() { return &kuv::proto::ProtoSupportTable(); }
