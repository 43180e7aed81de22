// The protocol object's firmware download (slots 57-59); see
// FirmwareDownload.h.
#include "KuvProtocol.h"

namespace kuv::proto {

int TProtoKUV::GetProgramTimeout() { return ProgramTimeout; }

void TProtoKUV::SetProgramTimeout(int ms) {
    if (ms >= 0) ProgramTimeout = ms;
}

int TProtoKUV::ProgramFirmware(const char*, bool, int, int, bool) {
    // The download is not part of this build yet: nothing is sent.
    return kProgramFailed;
}

}  // namespace kuv::proto
