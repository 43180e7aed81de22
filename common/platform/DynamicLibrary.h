// Loading a shared library at run time (dlopen / LoadLibraryW).
#pragma once

#include <string>

namespace kuv::platform {

using LibraryHandle = void*;

// The platform's file name of a library called `name`: "lib<name>.so" on
// POSIX, "<name>.dll" on Windows.
std::string LibraryFileName(const std::string& name);

// Loads the library at `path` (UTF-8). Returns none on failure and leaves
// the system's reason in `error` when given.
LibraryHandle LoadLibraryFile(const std::string& path, std::string* error = nullptr);
void* FindSymbol(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

}  // namespace kuv::platform
