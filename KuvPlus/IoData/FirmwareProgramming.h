// Reprogramming the unit's firmware from an image file: the sequence the
// main window's button and `kuv-tool firmware` share. The caller shows what
// it reports (boxes, progress panel, console lines); nothing here touches a
// window.
//
//   1  connected: read RetainedBlockA (P07) and RetainedBlockB (P06) again
//      not connected: find the unit (P01), family (P05), a boot loader of
//      this application (P04) or this application (P03), which the caller
//      then connects as usual, whatever the outcome
//   2  read the image file (P08); check it against the unit (P09/n); check
//      its whole text (P08): nothing is sent for a refused image
//   3  download, up to three attempts (P10-P17, P1001 and up in between)
//   4  reconnect to the new firmware (the connection's C-codes)
//   5  write the configuration in memory back; the retained blocks only
//      when step 1 (or its connection) read them from this very unit
#pragma once

#include "IoData/EcuConnection.h"
#include "common/IniText.h"
#include "common/ProtoKuvIntf.h"
#include "common/UiServices.h"

#include <string>

namespace kuv {

class TStreamDati;

enum class TProgramStage {
    Done,
    Refused,          // before anything was sent: Code says why (P01-P09)
    DownloadFailed,   // three downloads failed; the unit may wait in its boot loader
    ReconnectFailed,  // programmed, but the unit did not connect again: Connect
    WriteBackFailed,  // programmed and connected, writing the configuration failed
};

struct TProgramOutcome {
    TProgramStage Stage = TProgramStage::Done;
    std::string Code;     // "P07", "P09/3", ... for Refused; the last download's code for DownloadFailed
    int Download = 0;     // the last download's result
    TConnectCode Connect = TConnectCode::Ok;  // ReconnectFailed: why
};

// "\n(ERR.CODE: <code>)"
std::string FirmwareCodeSuffix(const std::string& code);
// The code of a download result: P10, P11 (erase status 1, 2), P12-P16
// (results -1 to -5), P<n> for record results -n <= -1000, P17 otherwise.
std::string DownloadCode(int result);

class TFirmwareProgramming {
public:
    struct TListener : TEcuConnection::TListener {
        // The unit runs its application but is not connected: connect it
        // as the caller connects (boxes included); the outcome is not
        // asked.
        virtual TConnectCode ConnectUnit() = 0;
        virtual void LoadingImage() {}        // let pending events run
        virtual void Programming() {}         // the download starts
        virtual TNotifyTarget* Notifications() { return nullptr; }  // progress of the download
        virtual void AttemptFailed(int /*result*/) {}  // before the second and third attempt
        virtual void Reconnecting() {}
        virtual void WritingConfiguration() {}
    };

    static constexpr int kAttempts = 3;
    static constexpr int kDownloadAnswerTimeoutMs = 3000;
    static constexpr int kSettleMs = 200;          // after the download, and before reconnecting
    static constexpr int32_t kBootRequest = 0x002;  // RunState: 0xFF sends the unit to its boot loader

    TFirmwareProgramming(TStreamDati& data, TEcuConnection& connection) : data_(data), connection_(connection) {}
    void SetPortRange(int first, int last) {
        firstPort_ = first;
        lastPort_ = last;
    }

    // Programs the image of `file`. `config`, when given, is the
    // configuration written back in place of the one in memory.
    TProgramOutcome Run(const std::string& file, TListener& listener, TIniText* config = nullptr);

private:
    TStreamDati& data_;
    TEcuConnection& connection_;
    int firstPort_ = 0;
    int lastPort_ = 255;
};

}  // namespace kuv
