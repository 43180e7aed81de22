// The entry every fuzz target defines: libFuzzer calls it with each input,
// ReplayMain.cpp with each file named on its command line.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
