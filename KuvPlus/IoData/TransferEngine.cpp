// The transfer engine: every item in bulk between configuration text,
// memory and the ECU, with progress counting, the "D" error codes and the
// user's choice to run a failed pass again; and the end-of-configuration
// step that makes the ECU keep what was written.
#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/StreamDati.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kuv {

namespace {

// End of configuration: the restart command with one zero data byte makes
// the ECU keep the data and restart; it is ready again when data code 2
// (run state) reads 0xAC.
constexpr int kEndConfigRequestBytes = 1;
constexpr int kReconnectPauseMs = 200;    // after the restart and between attempts
constexpr int64_t kReconnectLimitMs = 10000;
constexpr int kPauseSliceMs = 10;  // the windows' turns while the engine waits
// The unit restarts as soon as it has answered the restart command: for a
// while it hears frames but answers none. The link waits this long for the
// first answer byte of an exchange made then (besides its own margin), and
// the rest of the answer time-out passes with the windows alive before the
// next attempt, so that a late answer is over before it; a unit that is up
// answers within a few milliseconds. During the last kPatientAttemptsMs the
// attempts wait the whole answer time-out in the link, for a unit that
// always answers late.
constexpr int kRestartingAnswerMs = 30;
constexpr int64_t kPatientAttemptsMs = 3000;

// A failed pass; the message is the text the user sees.
class TTransferFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string CodeSuffix(int code) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "\n(ERR.CODE: D%02d)", code);
    return suffix;
}

}  // namespace

bool TStreamDati::TransferItems(int mode, int groups, TProgressBar* bar, TIniText* text) {
    for (;;) {
        try {
            RunPass(mode, groups, bar, text);
            return true;
        } catch (const TTransferFailure& failure) {
            if (ui_.MessageBox(TMsgKind::Error, ui_.ApplicationTitle(), failure.what(), TMsgButtons::YesNo,
                               TMsgResult::No) != TMsgResult::Yes)
                return false;
        }
    }
}

void TStreamDati::RunPass(int mode, int groups, TProgressBar* bar, TIniText* text) {
    ProgressPos = 0;
    if (mode & (FromEcu | ToEcu))
        if (!Proto || !Proto->Connect()) throw TTransferFailure(MessConnectionError);
    if (bar) {
        bar->SetPosition(0);
        bar->SetMax(ProgressMax);
    }
    for (const TCatalogItem& entry : catalogItems_) TransferItem(entry, mode, groups, bar, text);
    if (mode & (ToEcu | ToText))
        if (!FinishConfiguration()) throw TTransferFailure(MessEndConfigError);
    ClearModified();
    if (ProgressMax == 1) ProgressMax = ProgressPos;
}

const std::string& TStreamDati::ModeErrorText(int mode) const {
    switch (mode) {
        case FromText: return MessLoadFileError;
        case FromEcu: return MessLoadDataError;
        case ToText: return MessSaveFileError;
        default: return MessSaveDataError;
    }
}

void TStreamDati::TransferItem(const TCatalogItem& entry, int mode, int groups, TProgressBar* bar,
                               TIniText* text) {
    const TItemSpec& spec = *entry.Spec;
    TKuvSerialData& item = *entry.Item;
    auto check = [&](bool ok, int direction) {
        if (!ok) throw TTransferFailure(ModeErrorText(direction) + CodeSuffix(spec.Code));
    };

    switch (spec.Rule) {
        case TTransferRule::EcuReadOnly:
            if ((mode & FromEcu) && (groups & kGroupParameter)) check(item.ReadFromEcu(), FromEcu);
            break;
        case TTransferRule::Retained:
            if ((mode & FromEcu) && (groups & kGroupParameter)) check(item.ReadFromEcu(), FromEcu);
            if ((mode & ToEcu) && (groups & kGroupRetained)) check(item.WriteToEcu(), ToEcu);
            break;
        case TTransferRule::RowWise:
            if (groups & spec.Group) {
                TransferRows(entry, mode, bar, text);
                return;  // progress counted per row
            }
            break;
        case TTransferRule::All:
            if (groups & spec.Group) {
                if (mode & FromText) check(item.LoadFromText(text), FromText);
                if (mode & FromEcu) check(item.ReadFromEcu(), FromEcu);
                if (mode & ToText) check(item.SaveToText(text), ToText);
                if (mode & ToEcu) check(item.WriteToEcu(), ToEcu);
            }
            break;
    }
    ProgressStep(item.GetByteSize(), bar);
}

// A table moved with the ECU row by row: only the rows in use (the low byte
// of a CanOptions element, or all) are read or sent; rows above keep their
// defaults when read. Every row counts for progress, transferred or not.
void TStreamDati::TransferRows(const TCatalogItem& entry, int mode, TProgressBar* bar, TIniText* text) {
    const TItemSpec& spec = *entry.Spec;
    auto& table = static_cast<TKuvMatrix&>(*entry.Item);
    const int rows = table.GetRows();
    const int rowBytes = table.GetColumns() * table.GetElementWidth();
    int limit = rows;
    if (spec.RowLimitOption >= 0) limit = std::min(rows, CanOptions->GetValue(spec.RowLimitOption) & 0xFF);
    auto check = [&](bool ok, int direction) {
        if (!ok) throw TTransferFailure(ModeErrorText(direction) + CodeSuffix(spec.Code));
    };

    if (mode & FromText) {
        check(table.LoadFromText(text), FromText);
        ProgressStep(table.GetByteSize(), bar);
    }
    if (mode & FromEcu) {
        table.ApplyDefaults(false);
        for (int r = 0; r < rows; ++r) {
            if (r < limit) check(table.ReadRowFromEcu(r), FromEcu);
            ProgressStep(rowBytes, bar);
        }
    }
    if (mode & ToText) {
        check(table.SaveToText(text), ToText);
        ProgressStep(table.GetByteSize(), bar);
    }
    if (mode & ToEcu) {
        for (int r = 0; r < rows; ++r) {
            if (r < limit) check(table.WriteRowToEcu(r), ToEcu);
            ProgressStep(rowBytes, bar);
        }
    }
}

void TStreamDati::ResetItems() {
    TransferItems(FromText, kGroupsAll, nullptr, nullptr);
    for (const TCatalogItem& entry : catalogItems_)
        if (entry.Spec->FromUnitOnly()) entry.Item->ApplyDefaults(false);
}

void TStreamDati::ProgressStep(int bytes, TProgressBar* bar) {
    ProgressPos += bytes;
    if (bar) bar->SetPosition(ProgressPos);
    ui_.ProcessPendingEvents();
}

void TStreamDati::Pause(int ms) {
    const int64_t start = clock_->NowMs();
    for (;;) {
        ui_.ProcessPendingEvents();
        const int64_t waited = clock_->NowMs() - start;
        if (waited >= ms) return;
        clock_->SleepMs(int(std::min<int64_t>(ms - waited, kPauseSliceMs)));
    }
}

bool TStreamDati::FinishConfiguration() {
    if (!Proto || !Proto->IsConnected()) return true;
    uint8_t buffer[kRestartAnswerBytes] = {};
    int length = kEndConfigRequestBytes;
    if (!Proto->ExecuteCommand(kCmdRestart, buffer, &length, kRestartAnswerBytes)) return false;
    ui_.ProcessPendingEvents();
    const int answerTimeout = Proto->GetAnswerTimeout();
    Proto->SetAnswerTimeout(kRestartingAnswerMs);
    Proto->Disconnect();  // unanswered; the link closes all the same
    Proto->SetAnswerTimeout(answerTimeout);
    Pause(kReconnectPauseMs);

    // The ECU is restarting: failed exchanges must not close the link now.
    Proto->SuspendAutoDisconnect();
    const int64_t start = clock_->NowMs();
    for (int64_t waited = 0; waited < kReconnectLimitMs; waited = clock_->NowMs() - start) {
        const bool patient = waited >= kReconnectLimitMs - kPatientAttemptsMs;
        Proto->SetAnswerTimeout(patient ? answerTimeout : kRestartingAnswerMs);
        const bool connected = Proto->Connect();
        Proto->SetAnswerTimeout(answerTimeout);
        if (connected) {
            int runState = 0;
            Proto->ReadItem(kDescRunState, &runState);
            if (runState == kReadyValue) {
                Proto->ResumeAutoDisconnect();
                return true;
            }
        } else if (!patient && (Proto->GetErrorFlags() & efNoAnswer)) {
            Pause(answerTimeout - kRestartingAnswerMs);
        }
        Pause(kReconnectPauseMs);
    }
    Proto->ResumeAutoDisconnect();
    return false;
}

}  // namespace kuv
