/*
 * Finds the documents folder and the program file through the Windows shell and kernel calls,
 * converting the paths to UTF-8.
 */
#include "common/platform/Folders.h"

#include "common/platform/Win32Text.h"

#include <shlobj.h>
#include <windows.h>

namespace kuv::platform {

std::optional<std::string> DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::nullopt;
    return WideToUtf8(path);
}

std::string ProgramFile() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The string takes exactly the n characters that GetModuleFileNameW reported.
    return WideToUtf8(std::wstring(path, n));
}

std::string ProgramFolder() {
    const std::string file = ProgramFile();
    // Cuts after the last backslash, so "C:\kuv\kuv.exe" gives "C:\kuv\". Without a backslash,
    // npos + 1 wraps to 0 and the result is empty.
    return file.substr(0, file.rfind('\\') + 1);
}

}  // namespace kuv::platform
