// Serial port on the Windows communications API: synchronous handle I/O,
// DCB from a mode text, COMMTIMEOUTS set as given.
#include "ProtoKuv/SerialPort.h"
#include "ProtoKuv/SerialPortNames.h"
#include "common/platform/Win32Text.h"

#include <windows.h>

#include <string>

namespace kuv::proto {

namespace {

// Copies field by field; a negative count becomes a large DWORD, so -1 turns into MAXDWORD, which
// in ReadIntervalTimeout with both read totals zero makes ReadFile return at once with whatever is
// already waiting.
COMMTIMEOUTS ToWin32(const TSerialTimeouts& t) {
    COMMTIMEOUTS c {};
    c.ReadIntervalTimeout = DWORD(t.ReadIntervalMs);
    c.ReadTotalTimeoutMultiplier = DWORD(t.ReadTotalMultiplierMs);
    c.ReadTotalTimeoutConstant = DWORD(t.ReadTotalConstantMs);
    c.WriteTotalTimeoutMultiplier = DWORD(t.WriteTotalMultiplierMs);
    c.WriteTotalTimeoutConstant = DWORD(t.WriteTotalConstantMs);
    return c;
}

// The reverse of ToWin32; a MAXDWORD field comes back as -1.
TSerialTimeouts FromWin32(const COMMTIMEOUTS& c) {
    TSerialTimeouts t;
    t.ReadIntervalMs = int(c.ReadIntervalTimeout);
    t.ReadTotalMultiplierMs = int(c.ReadTotalTimeoutMultiplier);
    t.ReadTotalConstantMs = int(c.ReadTotalTimeoutConstant);
    t.WriteTotalMultiplierMs = int(c.WriteTotalTimeoutMultiplier);
    t.WriteTotalConstantMs = int(c.WriteTotalTimeoutConstant);
    return t;
}

class TSerialPortWin32 final : public TSerialPort {
public:
    ~TSerialPortWin32() override { Close(); }

    bool Open(int portIndex) override {
        // Any handle from an earlier Open is released first, so one object holds at most one port.
        Close();
        const std::string name = SerialDeviceName(portIndex);
        // Preset so that an index with no device name leaves this failure in LastError.
        Error = {TPortFailure::NoSuchPort, name, "no serial device has this number"};
        if (name.empty()) return false;
        const std::wstring wide(name.begin(), name.end());  // ASCII only
        // No sharing: a COM port has one user at a time.
        Handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Without FILE_FLAG_OVERLAPPED the handle's ReadFile and WriteFile block until the
        // COMMTIMEOUTS rules end them.
        if (Handle == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            Error = {KindOf(code), name, platform::SystemErrorText(code)};
            return false;
        }
        // The device name stays in Error so that ConfigureFailed can report it later.
        Error = {TPortFailure::None, name, {}};
        return true;
    }

    bool Configure(int baud, int dtrControl, int rtsControl) override {
        DCB dcb {};
        dcb.DCBlength = sizeof(DCB);
        // BuildCommDCBW fills the DCB from a mode text: baud 19200 gives L"19200,n,8,1", no
        // parity, 8 data bits, 1 stop bit.
        const std::wstring mode = std::to_wstring(baud) + L",n,8,1";
        if (!::BuildCommDCBW(mode.c_str(), &dcb)) return ConfigureFailed();
        // The DCB control fields are two bits wide, hence the mask; 2 is DTR_CONTROL_HANDSHAKE and
        // RTS_CONTROL_HANDSHAKE, the RTS case matching the POSIX port's CRTSCTS.
        dcb.fDtrControl = DWORD(dtrControl & 3);
        dcb.fRtsControl = DWORD(rtsControl & 3);
        if (!::SetCommState(Handle, &dcb)) return ConfigureFailed();
        return true;
    }

    // Reads the current state first so that only the speed changes and the rest of what Configure
    // set is kept; failures are not recorded in LastError.
    bool SetBaudRate(int baud) override {
        DCB dcb {};
        dcb.DCBlength = sizeof(DCB);
        if (!::GetCommState(Handle, &dcb)) return false;
        dcb.BaudRate = DWORD(baud);
        return ::SetCommState(Handle, &dcb) != 0;
    }

    // The timeouts come from the driver itself, not from a copy kept in this object.
    bool GetTimeouts(TSerialTimeouts& timeouts) override {
        COMMTIMEOUTS c {};
        if (!::GetCommTimeouts(Handle, &c)) return false;
        timeouts = FromWin32(c);
        return true;
    }

    bool SetTimeouts(const TSerialTimeouts& timeouts) override {
        COMMTIMEOUTS c = ToWin32(timeouts);
        return ::SetCommTimeouts(Handle, &c) != 0;
    }

    // The sizes are only a recommendation to the driver, and the result of SetupComm is not
    // checked.
    void SetQueueSizes(int inputBytes, int outputBytes) override {
        ::SetupComm(Handle, DWORD(inputBytes), DWORD(outputBytes));
    }

    // A read that times out still succeeds, with fewer bytes or 0; -1 comes only when ReadFile
    // itself fails.
    int Read(uint8_t* buffer, int count) override {
        DWORD got = 0;
        if (!::ReadFile(Handle, buffer, DWORD(count), &got, nullptr)) return -1;
        return int(got);
    }

    int Write(const uint8_t* buffer, int count) override {
        DWORD done = 0;
        if (!::WriteFile(Handle, buffer, DWORD(count), &done, nullptr)) return -1;
        return int(done);
    }

    bool Purge() override { return ::PurgeComm(Handle, PURGE_TXCLEAR | PURGE_RXCLEAR) != 0; }

    bool SetDtr(bool on) override { return ::EscapeCommFunction(Handle, on ? SETDTR : CLRDTR) != 0; }
    bool SetRts(bool on) override { return ::EscapeCommFunction(Handle, on ? SETRTS : CLRRTS) != 0; }

    bool GetCts(bool& on) override {
        DWORD status = 0;
        if (!::GetCommModemStatus(Handle, &status)) return false;
        on = (status & MS_CTS_ON) != 0;
        return true;
    }

    // ClearCommError reports the bytes waiting in the input queue and also clears the port's error
    // state; the error bits it returns are dropped.
    int InputCount() override {
        DWORD errors = 0;
        COMSTAT stat {};
        if (!::ClearCommError(Handle, &errors, &stat)) return -1;
        return int(stat.cbInQue);
    }

    // Calling it on a closed port does nothing, so the destructor and Open can both call it.
    void Close() override {
        if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }

    bool IsOpen() const override { return Handle != INVALID_HANDLE_VALUE; }
    TPortError LastError() const override { return Error; }

private:
    // A port that another program holds answers "access denied": COM ports
    // are opened without sharing, and that is how the system refuses a
    // second user.
    static TPortFailure KindOf(DWORD code) {
        switch (code) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return TPortFailure::NoSuchPort;
        case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: return TPortFailure::Busy;
        default: return TPortFailure::Other;
        }
    }

    // Must run straight after the failing API call, while GetLastError still holds its code; the
    // device name from Open is kept.
    bool ConfigureFailed() {
        Error = {TPortFailure::Other, Error.Device, platform::SystemErrorText(::GetLastError())};
        return false;
    }

    HANDLE Handle = INVALID_HANDLE_VALUE;
    TPortError Error;
};

}  // namespace

std::unique_ptr<TSerialPort> CreateSerialPort() { return std::make_unique<TSerialPortWin32>(); }

}  // namespace kuv::proto
