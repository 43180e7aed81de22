/*
 * Starts programs and sets environment variables with Win32 calls, converting UTF-8 paths to
 * UTF-16.
 */
#include "common/platform/Process.h"

#include "common/platform/Win32Text.h"

#include <shellapi.h>
#include <windows.h>

namespace kuv::platform {

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

bool StartProgram(const std::string& path, const std::string& workingFolder) {
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", Utf8ToWide(path).c_str(), nullptr,
                                           Utf8ToWide(workingFolder).c_str(), SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32. Smaller values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool LaunchProgram(const std::string& path, std::string& error) {
    const std::wstring program = Utf8ToWide(path);
    // The quoted path is the whole command line, so a path with spaces stays one argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable std::wstring buffer. The
    // handles are inherited by nothing, and the child gets the default environment and folder.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    // Both handles are closed after the wait, which leaves the started program running.
    WaitForInputIdle(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    // The ANSI variant takes the bytes as they are, with no UTF-8 conversion.
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

}  // namespace kuv::platform
