/*
 * Maps the library interface onto LoadLibraryW, GetProcAddress and FreeLibrary. UTF-8 paths are
 * widened to UTF-16 first.
 */
#include "common/platform/DynamicLibrary.h"

#include "common/platform/Win32Text.h"

#include <windows.h>

namespace kuv::platform {

std::string LibraryFileName(const std::string& name) { return name + ".dll"; }

LibraryHandle LoadLibraryFile(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    // Only the numeric code is reported, as in "LoadLibraryW failed, error 126".
    if (!module && error) *error = "LoadLibraryW failed, error " + std::to_string(GetLastError());
    // The HMODULE travels as the platform-neutral void* handle. The other functions cast it back.
    return reinterpret_cast<LibraryHandle>(module);
}

void* FindSymbol(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace kuv::platform
