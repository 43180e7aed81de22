// libFuzzer target for the program texts `kuv-tool firmware pack` reads
// (S-records or Intel HEX), and the records written back from what they
// gave.
#include "FuzzTarget.h"
#include "KuvPlus/files/SRecords.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kuv::TProgramMemory memory;
    std::uint32_t entry = 0;
    std::string error;
    if (kuv::ReadProgramText(text, memory, entry, error) && memory.Size() < 100000)
        for (const std::string& line : kuv::SRecordLines(memory, entry, 32))
            if (!kuv::ParseSRecord(line)) __builtin_trap();
    return 0;
}
