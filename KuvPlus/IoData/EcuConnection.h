// Finding, checking and loading the unit, and watching it once connected:
// the connection sequence shared by the main window and kuv-tool. The caller
// shows what this reports (messages, progress panel); nothing here touches a
// window.
//
// Status values read directly from the unit (not data items):
//   UnitSerial           0x14100  20 bytes, code 0x00  compared by the watch
//   InitRequest          0x001    byte, code 0x01      bit 0: initialise me
//   RunState             0x002    byte, code 0x02      0xAC: ready
//   ConnectStatus        0x20E    word, code 0x0E      must be 0
//   RequiredToolVersion  0x210    word, code 0x10      above 257: tool too old
//   InterfaceVersion     0x211    word, code 0x11      above 257: warning only
#pragma once

#include "common/ProtoKuvIntf.h"
#include "common/UiServices.h"

#include <array>
#include <string>
#include <vector>

namespace kuv {

class TStreamDati;

// Outcome of a connection attempt or a watch tick. The numbers are those of
// the "ERR.CODE: Cnn" suffixes; Transfer means the data load failed and the
// transfer engine has already told the user.
enum class TConnectCode {
    Ok = 0,
    NoUnit = 1,             // C01 no unit answered in the port range
    NotApplication = 2,     // C02 identity byte 1 is not 0x60
    OtherFamily = 3,        // C03 identity byte 0 is not 0x30
    StatusUnreadable = 4,   // C04
    StatusNotZero = 5,      // C05
    SerialUnreadable = 6,   // C06
    ConnectFailed = 7,      // C07 found, but the connection failed (boot loader?)
    ToolTooOld = 8,         // C08
    InitClearFailed = 9,    // C09
    RestartFailed = 10,     // C10
    ReconnectFailed = 11,   // C11
    UnitLost = 12,          // C12 the watch could not reconnect within 3000 ms
    UnitSwapped = 13,       // C13 the watch read another unit serial
    Transfer = 100,
};

// "\n(ERR.CODE: Cnn)"; empty for Ok and Transfer.
std::string ConnectCodeSuffix(TConnectCode code);

inline constexpr int32_t kDescUnitSerial = 0x14100;
inline constexpr int32_t kDescInitRequest = 0x001;
inline constexpr int32_t kDescRunState = 0x002;
inline constexpr int32_t kDescConnectStatus = 0x20E;
inline constexpr int32_t kDescRequiredToolVersion = 0x210;
inline constexpr int32_t kDescInterfaceVersion = 0x211;
inline constexpr int kSupportedVersion = 257;  // 0x0101

using TUnitSerial = std::array<int, 20>;

// RetainedBlockA and RetainedBlockB as last read from a unit, with that
// unit's serial. They stay that unit's for the rest of the program's run,
// so that reprogramming puts them back also when the unit could not be
// read first (a retry after a failed download finds it in its boot loader).
struct TRetainedCopy {
    bool Valid = false;
    TUnitSerial Serial{};
    std::vector<int> BlockA, BlockB;
};

class TEcuConnection {
public:
    // What the caller shows while the sequence runs.
    struct TListener {
        virtual ~TListener() = default;
        virtual void InterfaceWarning() {}   // InterfaceVersion above 257
        virtual void Initialising() {}       // progress panel with the init text, no bar
        virtual void LoadingData() {}        // progress panel with the load text and bar
        virtual TProgressBar* ProgressBar() { return nullptr; }
    };

    explicit TEcuConnection(TStreamDati& data) : data_(data) {}

    // Scan, connect, check identity and status, initialise the unit when it
    // asks, load all data, remember the port. The caller has disconnected
    // before and handles the failure (disconnect, reset items, message).
    TConnectCode Connect(int firstPort, int lastPort, TListener& listener);

    // The same unit again on the port in use, after it restarted (a new
    // firmware): identity, connection and the checks of Connect, without
    // initialisation and data load.
    TConnectCode Reconnect(TListener& listener);

    // One tick of the connection watch: re-read the unit serial; on failure
    // try to reconnect for kReconnectWindowMs (on the data module's clock);
    // compare with the serial of the connection. Ok when nothing changed (or
    // not connected).
    TConnectCode Watch();

    const TKuvIdentity& Identity() const { return identity_; }
    const TUnitSerial& UnitSerial() const { return unitSerial_; }

    // The retained blocks kept for the unit last read. A connection keeps
    // those it read; another unit's connection forgets them.
    const TRetainedCopy& Retained() const { return retained_; }
    // Keeps the items' retained blocks as the connected unit's.
    void KeepRetained();
    // " FW: major.minor"
    std::string FirmwareText() const;
    // "major.minor"
    std::string FirmwareVersion() const;

    static constexpr int kReconnectWindowMs = 3000;
    static constexpr int kReconnectPauseMs = 200;

private:
    // The identity, status, serial and version checks of a connected unit.
    TConnectCode CheckUnit(TListener& listener);

    TStreamDati& data_;
    TKuvIdentity identity_{};
    TUnitSerial unitSerial_{};
    TRetainedCopy retained_;
};

}  // namespace kuv
