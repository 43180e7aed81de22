/*
 * Describes Windows from RtlGetVersion and the native processor architecture.
 */
#include "common/platform/SystemInfo.h"

#include <windows.h>

namespace kuv::platform {

std::string OsDescription() {
    // GetVersionEx reports what the program's manifest allows; the kernel's
    // own call reports the real release.
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info {};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // RtlGetVersion is looked up in ntdll at run time. When it is absent or returns nonzero, the
    // result is the fixed "unknown" text.
    const auto get = ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    if (!get || get(&info) != 0) return "Windows (version unknown)";
    SYSTEM_INFO system {};
    GetNativeSystemInfo(&system);
    // Only AMD64 gives "x64". Every other architecture value gives "x86".
    const char* machine = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "x64" : "x86";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber) + " " + machine;
}

}  // namespace kuv::platform
