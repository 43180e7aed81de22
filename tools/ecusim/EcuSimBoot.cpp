// The unit's boot loader: the handshake, the S-records it takes after an
// erase and the program memory they fill, and the new application started
// by the end record.
#include "tools/ecusim/EcuSimUnit.h"

namespace kuv::ecusim {

// Maps a boot-loader fault onto the normal reply. Silence empties the answer. Negative and Refuse
// both become a double NAK. Raw sends the fault's own bytes, even when empty. Any other kind keeps
// the normal answer. The fault's delay is added to whatever delay the reply already had.
TReply TEcuSim::TImpl::BootFaultLocked(const TSimFault& fault, TReply normal) {
    TReply r = normal;
    switch (fault.Kind) {
    case TSimFaultKind::Silence: r.Answer.clear(); break;
    case TSimFaultKind::Negative:
    case TSimFaultKind::Refuse: r.Answer = {kBootNak, kBootNak}; break;
    case TSimFaultKind::Raw: r.Answer = fault.Bytes; break;
    default: break;
    }
    r.DelayMs += fault.DelayMs;
    return r;
}

// A record is taken only when its checksum holds, an erase and then a handshake came first, and
// its type is a digit. When the unit is unresponsive, the reply is empty and nothing is counted or
// stored.
TReply TEcuSim::TImpl::BootRecordLocked(const std::vector<uint8_t>& rec, bool responsive) {
    TReply r;
    if (!responsive) return r;
    // 'S', type digit, count, address + data, checksum: count through
    // checksum sum to 0xFF.
    const bool sumOk = Sum(rec.data() + 2, rec.size() - 2) == 0xFF;
    bool ok = sumOk && erased && handshaken && rec[1] >= '0' && rec[1] <= '9';
    r.Answer = ok ? std::vector<uint8_t>{kBootAck, kBootAck} : std::vector<uint8_t>{kBootNak, kBootNak};
    if (ok) {
        // The fault code is the number this record would get (records + 1), the same code
        // HandleFrameLocked logs it under. A test aims at the third record with code 3.
        if (auto fault = TakeFaultLocked(TSimDirection::BootRecord, records + 1)) {
            // Silence and refusals lose the record; other bytes only
            // replace the acknowledgement of a record taken.
            r = BootFaultLocked(*fault, r);
            // Only a fault that yields a valid-looking answer lets the record through; the three
            // kinds that make the PC resend leave records, bootRecords and image untouched.
            ok = fault->Kind != TSimFaultKind::Silence && fault->Kind != TSimFaultKind::Negative &&
                 fault->Kind != TSimFaultKind::Refuse;
        }
    }
    if (!ok) return r;
    ++records;
    bootRecords.push_back(rec);
    // S1, S2 and S3 carry 2, 3 and 4 address bytes; all other types write nothing to image. For S2
    // with address bytes 01 20 00 and data d0 d1, d0 goes to 0x012000 and d1 to 0x012001; the
    // loop's i + 1 bound skips the trailing checksum.
    const int addressBytes = rec[1] == '1' ? 2 : rec[1] == '2' ? 3 : rec[1] == '3' ? 4 : 0;
    if (addressBytes > 0 && rec.size() >= size_t(4 + addressBytes)) {
        uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i) address = (address << 8) | rec[size_t(3 + i)];
        for (size_t i = size_t(3 + addressBytes); i + 1 < rec.size(); ++i) image[address++] = rec[i];
    }
    if (rec[1] >= '7') {
        // The end record: the new application starts.
        hasApplication = true;
        if (opt.FirmwareAfterDownload) {
            identity.FwMajor = uint8_t(*opt.FirmwareAfterDownload >> 8);
            identity.FwMinor = uint8_t(*opt.FirmwareAfterDownload & 0xFF);
        }
        if (opt.FactoryMemoryAfterDownload) {
            // The unit serial survives the factory reset: it is copied out before ResetAll and
            // written back afterwards.
            const std::vector<int> serial = memory.Find(kCodeUnitSerial)->Values;
            memory.ResetAll();
            memory.Find(kCodeUnitSerial)->Values = serial;
        }
        // The serving thread applies this after sending the answer's delay, which begins a restart
        // into application mode.
        r.After = TAfter::StartApplication;
    }
    return r;
}

// --- public surface -------------------------------------------------------

bool TEcuSim::IsInBootLoader() const {
    std::lock_guard lk(impl_->mu);
    // Refreshing timers first makes a boot-entry pause that has already run out count as being in
    // the boot loader.
    impl_->UpdateTimersLocked(Clock::now());
    return impl_->mode == TMode::BootLoader;
}

void TEcuSim::SetBootStatus(uint8_t status) {
    std::lock_guard lk(impl_->mu);
    impl_->bootStatus = status;
}

void TEcuSim::EnterBootLoader() {
    std::lock_guard lk(impl_->mu);
    // The switch is immediate, and any mode still waiting on a restart pause is dropped so it
    // cannot override this one.
    impl_->modeAfterPause.reset();
    impl_->mode = TMode::BootLoader;
    impl_->connected = false;
    // Clearing both means a download must start again with an erase.
    impl_->erased = impl_->handshaken = false;
}

void TEcuSim::LeaveBootLoader() {
    std::lock_guard lk(impl_->mu);
    impl_->modeAfterPause.reset();
    impl_->mode = TMode::Application;
    impl_->connected = false;
}

int TEcuSim::RecordsReceived() const {
    std::lock_guard lk(impl_->mu);
    return impl_->records;
}

std::vector<std::vector<uint8_t>> TEcuSim::BootRecords() const {
    std::lock_guard lk(impl_->mu);
    return impl_->bootRecords;
}

std::map<uint32_t, uint8_t> TEcuSim::FirmwareImage() const {
    std::lock_guard lk(impl_->mu);
    return impl_->image;
}

bool TEcuSim::HasApplication() const {
    std::lock_guard lk(impl_->mu);
    return impl_->hasApplication;
}

void TEcuSim::AnswerErase(uint8_t status, int count) {
    // This works as a Raw fault, which ReplyLocked takes before ServeLocked. While it lasts, no
    // real erase happens: erases, erased and the stored records stay as they were.
    AnswerRaw(TSimMatch::Command(kCmdErase), Positive({status}), count);
}

int TEcuSim::EraseCount() const {
    std::lock_guard lk(impl_->mu);
    // Counts only erases actually served in boot-loader mode, not those answered by AnswerErase.
    return impl_->erases;
}

}  // namespace kuv::ecusim
