// libFuzzer target for firmware images: the bytes as an image file, and the
// bytes as the image text (which random cipher text never reaches) through
// the image check and the whole-text validation.
#include "FuzzTarget.h"
#include "KuvPlus/files/FirmwareImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kuv::TFirmwareBlock block;
    if (kuv::DecipherFirmwareImage(bytes, block)) (void)kuv::ValidateFirmwareText(kuv::FirmwareText(block));

    const auto length = std::int32_t(size);
    char field[4];
    std::memcpy(field, &length, 4);
    block.assign(field, field + 4);
    block.insert(block.end(), bytes.begin(), bytes.end());
    kuv::TKuvIdentity unit;
    unit.Family = kuv::kFamilyKuv40;
    unit.Program = size % 2 ? kuv::kProgramBootLoader : kuv::kProgramApplication;
    unit.BootAppCode = kuv::kProgramApplication;
    (void)kuv::CheckFirmwareImage(block, unit, int(size % 9));
    std::string why;
    (void)kuv::ValidateFirmwareText(bytes, &why);
    return 0;
}
