/*
 * Serves one COM port on Windows, opened for this process only and set to a fixed 38400 baud, 8
 * data bits, no parity and one stop bit. Each read waits at most kReadSliceMs, so Wake needs no
 * signal and a caller looping on Read notices a stop within that slice. Links cannot be made here;
 * the port is named directly instead.
 */
#include "tools/ecusim/SimPort.h"

#include "common/platform/Win32Text.h"

#include <windows.h>

namespace kuv::ecusim {

namespace {

// The unit serves one end of a virtual null-modem pair; the PC opens the
// other end. Reads wait at most this long so that Wake() is noticed.
constexpr DWORD kReadSliceMs = 20;
constexpr DWORD kLineBaud = 38400;

// GetLastError is read here, so callers build the message before CloseHandle.
std::string SystemError(const char* call) { return std::string(call) + " failed, error " + std::to_string(GetLastError()); }

class TSimPortWin32 final : public TSimPort {
public:
    ~TSimPortWin32() override { Close(); }

    // The "\\.\" prefix lets the device path reach every COM name, including those above COM9.
    // Share mode 0 refuses the port while another handle holds it.
    bool Open(const std::string& portName, std::string& error) override {
        Close();
        if (portName.empty()) {
            error = "no serial port named for the unit";
            return false;
        }
        const std::wstring path = platform::Utf8ToWide("\\\\.\\" + portName);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = SystemError("CreateFileW");
            return false;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        const std::wstring mode = L"baud=" + std::to_wstring(kLineBaud) + L" parity=N data=8 stop=1";
        if (!GetCommState(h, &dcb) || !BuildCommDCBW(mode.c_str(), &dcb) || !SetCommState(h, &dcb) ||
            !SetupComm(h, 4096, 4096)) {
            error = SystemError("SetCommState");
            CloseHandle(h);
            return false;
        }
        // Bytes left in either queue from an earlier user are dropped.
        PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
        handle_ = h;
        name_ = portName;
        return true;
    }

    // name_ is kept, so PeerPath still names the port after Close.
    void Close() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    std::string PeerPath() const override { return name_; }

    int Read(uint8_t* buffer, int capacity, int timeoutMs) override {
        if (handle_ == INVALID_HANDLE_VALUE) {
            Sleep(DWORD(timeoutMs < int(kReadSliceMs) ? timeoutMs : int(kReadSliceMs)));
            return 0;
        }
        COMMTIMEOUTS t{};
        // With both of these at MAXDWORD and a constant between 1 and MAXDWORD-1, ReadFile returns
        // at once with any buffered bytes, or waits for the first byte up to the constant. For
        // example, timeoutMs 100 gives a 20 ms wait; a caller wanting 100 ms sees 0 and reads
        // again.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = DWORD(timeoutMs < int(kReadSliceMs) ? timeoutMs : int(kReadSliceMs));
        t.WriteTotalTimeoutConstant = 1000;
        // A constant of 0 would fall outside that rule, so a zero or negative timeout waits 1 ms
        // instead.
        if (timeoutMs <= 0) t.ReadTotalTimeoutConstant = 1;
        if (!SetCommTimeouts(handle_, &t)) return -1;
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, DWORD(capacity), &got, nullptr)) return -1;
        return int(got);
    }

    // A short count, as after the 1000 ms write time-out, counts as a failure.
    bool Write(const uint8_t* data, int count) override {
        DWORD done = 0;
        return WriteFile(handle_, data, DWORD(count), &done, nullptr) && done == DWORD(count);
    }

    void Wake() override {}  // reads end within kReadSliceMs anyway

    bool MakeLink(const std::string&, const std::string&, std::string& error) override {
        error = "port links are not available here; name the port with the Windows port option";
        return false;
    }
    void RemoveLink(const std::string&) override {}

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string name_;
};

}  // namespace

std::unique_ptr<TSimPort> TSimPort::Create() { return std::make_unique<TSimPortWin32>(); }

// Windows timers are left at their default resolution.
void TSimPort::PreciseTimers() {}

}  // namespace kuv::ecusim
