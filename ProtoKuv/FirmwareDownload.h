// The firmware download (FirmwareDownload.cpp): the unit's boot loader gets
// a new application program, erased first, then sent record by record.
// Not part of this build yet: ProgramFirmware sends nothing and fails.
#pragma once

namespace kuv::proto {

inline constexpr int kDefaultProgramTimeoutMs = 8000;  // answer time-out of the erase command
inline constexpr int kProgramFailed = -1;              // ProgramFirmware: unit not in boot loader

}  // namespace kuv::proto
