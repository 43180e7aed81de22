// The protocol object's firmware download (slots 57-59); bytes and results:
// FirmwareDownload.h.
#include "ProtoKuv/KuvProtocol.h"
#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace kuv::proto {

namespace {

// The lines of the image, from memory or from a file, with where the
// reading stands for the progress notices.
class TImageLines {
public:
    // Memory: `source` is the image block.
    TImageLines(const char* source, bool inMemory) : memory_(inMemory) {
        if (inMemory) {
            if (!source) return;
            int32_t length = 0;
            std::memcpy(&length, source, sizeof length);  // little endian, as the platforms are
            if (length <= 0) return;
            text_ = source + sizeof length;
            total_ = length;
            usable_ = true;
        } else {
            if (!source) return;
            file_.open(source, std::ios::binary);
            if (!file_) return;
            file_.seekg(0, std::ios::end);
            const std::streamoff size = file_.tellg();
            file_.seekg(0, std::ios::beg);
            if (size < 0 || !file_) return;
            total_ = int64_t(size);
            usable_ = true;
        }
    }

    bool Usable() const { return usable_; }

    // The next line, without its end; false when the text is used up (in
    // file mode: the empty read at the end of the file). `fits` is false
    // for a line longer than the line buffer holds.
    bool Next(std::string& line, bool& fits) {
        line.clear();
        fits = true;
        if (memory_) {
            if (pos_ >= total_) return false;
            const char* begin = text_ + pos_;
            const char* end = text_ + total_;
            const char* cr = std::find(begin, end, '\r');
            line.assign(begin, cr);
            // The CR and the byte after it (its LF).
            pos_ = std::min<int64_t>(total_, (cr - text_) + 2);
        } else {
            if (!std::getline(file_, line)) return false;
            pos_ = file_.eof() ? total_ : int64_t(file_.tellg());
        }
        fits = line.size() < size_t(kLineBufferBytes);
        return true;
    }

    // Where the reading stands, in percent: of the block with its length
    // field in memory (so the last value may pass 100 a little), of the
    // file otherwise.
    int Percent() const {
        if (total_ <= 0) return 100;
        return int((memory_ ? pos_ + 4 : pos_) * 100 / total_);
    }

private:
    bool memory_;
    bool usable_ = false;
    const char* text_ = nullptr;
    std::ifstream file_;
    int64_t total_ = 0;
    int64_t pos_ = 0;
};

// A hexadecimal digit's value; upper and lower case alike. Other
// characters give what the boot loader's own arithmetic would.
uint8_t DigitValue(char c) {
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    int v = uint8_t(c) - 0x30;
    if (v > 9) v -= 7;
    return uint8_t(v);
}

}  // namespace

int TProtoKUV::GetProgramTimeout() { return ProgramTimeout; }

void TProtoKUV::SetProgramTimeout(int ms) {
    if (ms >= 0) ProgramTimeout = ms;
}

int TProtoKUV::ProgramFirmware(const char* source, bool sourceInMemory, int bootCode, int /*reserved*/,
                               bool scanPorts) {
    TImageLines lines(source, sourceInMemory);
    if (!lines.Usable()) return kProgramEmptyImage;
    std::string first;
    bool fits = true;
    lines.Next(first, fits);

    const bool savedQuiet = Quiet;
    Quiet = true;
    Programming = true;
    ScanForDownload = scanPorts;

    if (!EnterBootLoader(bootCode)) return FinishDownload(kProgramNoBootLoader, savedQuiet);
    if (!fits || !ContainsNoCase(first, kImageMarker)) {
        int length = 0;
        ExecuteCommand(kCmdBootStatus, nullptr, &length, 0);  // sent only while connected; answer ignored
        Clock->SleepMs(kBootEntryPauseMs);
        return FinishDownload(kProgramNoMarker, savedQuiet);
    }
    if (const int erased = EraseFirmware(); erased != 0) return FinishDownload(erased, savedQuiet);
    if (!BootHandshake()) return FinishDownload(kProgramNoHandshake, savedQuiet);

    std::string line;
    bool have = lines.Next(line, fits);
    if (NotifyTarget) NotifyTarget->Send(WM_PROTO_PROGRESS, 0, 0);
    for (int k = 1; have; ++k) {
        if (!fits || !SendRecord(line.data(), int(line.size())))
            return FinishDownload(kProgramRecordBase - k, savedQuiet);
        have = lines.Next(line, fits);
        if (NotifyTarget) NotifyTarget->Send(WM_PROTO_PROGRESS, lines.Percent(), 0);
    }
    // Done: the object disconnects while still programming, so the owner
    // hears nothing of it.
    Disconnect();
    Programming = false;
    Quiet = savedQuiet;
    return kProgramDone;
}

int TProtoKUV::FinishDownload(int result, bool savedQuiet) {
    Programming = false;
    Disconnect();  // posts the disconnection
    Quiet = savedQuiet;
    return result;
}

bool TProtoKUV::EnterBootLoader(int bootCode) {
    TKuvIdentity identity;
    if (ScanForDownload) {
        if (!ScanAllPorts(identity)) return false;
    } else if (!ReadIdentity(identity)) {
        CloseDevice();
        return false;
    }
    if (identity.Program != kProgramBootLoader) {
        if (!Connect()) return false;
        WriteItem(bootCode, -1);  // the unit restarts into its boot loader; the answer means nothing
        Clock->SleepMs(kBootEntryPauseMs);
        if (!ReadIdentity(identity)) {
            CloseDevice();
            return false;
        }
    }
    return identity.Program == kProgramBootLoader;
}

int TProtoKUV::EraseFirmware() {
    if (!Device->IsPortOpen()) return 1;
    const int saved = AnswerTimeout;
    AnswerTimeout = ProgramTimeout;
    uint8_t status = 0;
    const bool answered = StatusExchange(kCmdErase, status);
    AnswerTimeout = saved;
    return answered ? int(int8_t(status)) : kProgramNoEraseAnswer;
}

bool TProtoKUV::BootHandshake() {
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        BeginFrame();
        PutByte(kBootHandshake);
        SendFrame(true);  // 93 93: the byte and its checksum
        const uint8_t a = ReceiveByte(kHandshakeAnswerMs);
        const uint8_t b = ReceiveByte(0);
        if (a == b && a == kBootAck) return true;
    }
    return false;
}

bool TProtoKUV::SendRecord(const char* line, int length) {
    // A blank line (or one holding only the CR of its end) carries nothing.
    if (length == 0 || (length == 1 && line[0] == '\r')) return true;
    if (length < 2) return false;
    if (line[1] == '0') return true;  // S0 header records stay here
    for (int attempt = 0; attempt < kRecordAttempts; ++attempt) {
        BeginFrame();
        PutByte(uint8_t(line[0]));
        PutByte(uint8_t(line[1]));
        const int pairs = length / 2 - 1;
        for (int i = 0; i < pairs; ++i) {
            const char* pair = line + 2 + 2 * i;
            PutByte(uint8_t(16 * DigitValue(pair[0]) + DigitValue(pair[1])));
        }
        SendFrame(false);  // the record ends with its own checksum
        const uint8_t a = ReceiveByte(kRecordAnswerMs);
        const uint8_t b = ReceiveByte(0);
        if (ErrorFlags == 0 && a == b && (a == kBootAck || a == kBootAckAlt)) return true;
    }
    return false;
}

}  // namespace kuv::proto
