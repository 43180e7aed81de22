// Reprogramming the unit's firmware from an image file: the sequence the
// main window's button and `kuv-tool firmware` share. The caller shows what
// it reports (boxes, progress panel, console lines); nothing here touches a
// window.
//
//   1  connected: read RetainedBlockA (P07) and RetainedBlockB (P06) again
//      not connected: find the unit (P01), family (P05), a boot loader of
//      this application (P04) or this application (P03), which the caller
//      then connects as usual; when that connection does not read the
//      unit's configuration, the caller decides whether to program it all
//      the same (otherwise: Unread, nothing sent)
//   2  read the image file (P08); check it against the unit (P09/n); check
//      its whole text (P08): nothing is sent for a refused image
//   3  download, up to three attempts (P10-P17, P1001 and up in between)
//   4  reconnect to the new firmware (the connection's C-codes)
//   5  write a configuration back, never one that no one chose:
//        the one given by the caller (kuv-tool --config), else
//        the one read from the unit in step 1, else
//        the unit's newest snapshot in the history, when the caller takes
//        it (the unit found by its identifier after step 4), else none
//      and the retained blocks when they were read from this very unit
//      (same serial) in this run of the program: by step 1 now, or by an
//      earlier action, e.g. the attempt whose download failed
#pragma once

#pragma once

#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "common/IniText.h"
#include "common/ProtoKuvIntf.h"
#include "common/UiServices.h"

#include <string>

namespace kuv {

class TStreamDati;

enum class TProgramStage {
    Done,             // programmed, and a configuration written back (WrittenBack says which)
    Refused,          // before anything was sent: Code says why (P01-P09)
    Unread,           // the unit's configuration could not be read (Connect says why) and the
                      // caller did not want it programmed all the same: nothing sent
    DownloadFailed,   // three downloads failed; the unit may wait in its boot loader
    ReconnectFailed,  // programmed, but the unit did not connect again: Connect
    NotWrittenBack,   // programmed and connected, no configuration written back: NoConfig says why
    WriteBackFailed,  // programmed and connected, writing the configuration failed
};

// Which configuration went back into the unit (Done).
enum class TWriteBack {
    None,
    Given,    // the caller's
    Read,     // the one read from the unit before programming
    History,  // the unit's newest snapshot
};

// Why no configuration went back (NotWrittenBack).
enum class TNoConfig {
    None,
    IdentityUnreadable,  // the unit's identifier could not be read after programming
    NoSnapshot,          // the history holds no snapshot of the unit
    Declined,            // the caller did not take the newest snapshot
    SnapshotUnreadable,  // the snapshot's file gives no configuration text
};

struct TProgramOutcome {
    TProgramStage Stage = TProgramStage::Done;
    std::string Code {};  // "P07", "P09/3", ... for Refused; the last download's code for DownloadFailed
    int Download = 0;     // the last download's result
    TConnectCode Connect = TConnectCode::Ok;  // ReconnectFailed, Unread: why
    TWriteBack WrittenBack = TWriteBack::None;
    TNoConfig NoConfig = TNoConfig::None;
    bool RetainedWritten = false;  // the retained blocks went back (also with NotWrittenBack)
    // The unit's folder in the history and its newest snapshot (File empty:
    // none), when the history was asked.
    std::string Unit {};
    TSnapshotInfo Snapshot {};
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
        // as the caller connects (boxes included).
        virtual TConnectCode ConnectUnit() = 0;
        // ConnectUnit gave `code` and did not read the unit's configuration:
        // true programs the unit all the same (its configuration can then
        // come back only from the history or the caller).
        virtual bool ProgramUnread(TConnectCode /*code*/) { return false; }
        virtual void LoadingImage() {}        // let pending events run
        virtual void Programming() {}         // the download starts
        virtual TNotifyTarget* Notifications() { return nullptr; }  // progress of the download
        virtual void AttemptFailed(int /*result*/) {}  // before the second and third attempt
        virtual void Reconnecting() {}
        // The unit's configuration was not read before programming: true
        // writes its newest snapshot back.
        virtual bool OfferSnapshot(const TSnapshotInfo& /*snapshot*/) { return false; }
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
    // configuration written back in place of the unit's own.
    TProgramOutcome Run(const std::string& file, TListener& listener, TIniText* config = nullptr);

private:
    // For a unit whose configuration was not read: its newest snapshot into
    // the items when the listener takes it (WrittenBack History), or why
    // not (NoConfig).
    void LoadNewestSnapshot(TListener& listener, TProgramOutcome& outcome);

    TStreamDati& data_;
    TEcuConnection& connection_;
    int firstPort_ = 0;
    int lastPort_ = 255;
};

}  // namespace kuv
