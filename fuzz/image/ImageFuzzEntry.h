#pragma once
// One input through the bitmap reader and its invariants; shared by the fuzz target and the
// test that replays the inputs kept in fuzz/regressions/.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzimage {

// Reads the bytes as a BMP. A read error is fine; a bitmap that was read must write and read
// back unchanged. Returns an empty text when all held, else what broke.
std::string CheckDibBytes(const uint8_t* data, size_t size);

}  // namespace fuzzimage
