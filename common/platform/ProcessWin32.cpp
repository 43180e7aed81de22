#include "common/platform/Process.h"

#include "common/platform/Win32Text.h"

#include <shellapi.h>
#include <windows.h>

namespace kuv::platform {

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

bool StartProgram(const std::string& path, const std::string& workingFolder) {
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", Utf8ToWide(path).c_str(), nullptr,
                                           Utf8ToWide(workingFolder).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace kuv::platform
