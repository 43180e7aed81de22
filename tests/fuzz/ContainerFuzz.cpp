// libFuzzer target for reading containers: the bytes as a container file,
// and the bytes as the plaintext of a container (so that the plain-form
// check and the unpacker see them, which random cipher text never reaches).
#include "FuzzTarget.h"
#include "KuvPlus/files/CipherContainer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kuv::ContainerToText(bytes);

    std::string buffer(std::size_t(kuv::kKeyHeaderBytes), '\0');
    buffer.append(bytes);
    const int capacity = int(buffer.size()) + 16;
    buffer.resize(std::size_t(capacity));
    int length = int(kuv::kKeyHeaderBytes + size);
    if (kuv::CipherBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), length, false, capacity)) {
        buffer.resize(std::size_t(length));
        (void)kuv::ContainerToText(buffer);
    }
    return 0;
}
