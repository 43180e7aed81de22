// Configuration-text values ("hhhh_hhhh_...") as an item decodes them: the
// first input byte picks the element count, the rest is the value text.
// Decoding and encoding again must stay within the count, never crash.
#include "FuzzTarget.h"
#include "KuvPlus/KuvData/KuvSerialData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int count = 1 + data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<int> values(size_t(count), 0x0203);
    kuv::TKuvSerialData::DecodeValues(text, values.data(), count);
    const std::string again = kuv::TKuvSerialData::EncodeValues(values.data(), count);
    if (again.size() != size_t(count) * 5 - 1) __builtin_trap();
    return 0;
}
