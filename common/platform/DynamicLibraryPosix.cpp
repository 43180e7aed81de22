/*
 * Maps the library interface onto dlopen, dlsym and dlclose.
 */
#include "common/platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace kuv::platform {

std::string LibraryFileName(const std::string& name) { return "lib" + name + ".so"; }

LibraryHandle LoadLibraryFile(const std::string& path, std::string* error) {
    // RTLD_NOW resolves every symbol at load, so unresolved symbols make this call fail rather
    // than a later one. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* reason = dlerror();
        *error = reason ? reason : "dlopen failed";
    }
    return handle;
}

void* FindSymbol(LibraryHandle library, const char* name) {
    // A null handle gives null without any lookup.
    return library ? dlsym(library, name) : nullptr;
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library) dlclose(library);
}

}  // namespace kuv::platform
