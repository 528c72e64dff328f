#pragma once
// One input through both bitmap readers and their invariants; shared by the fuzz target and the
// test that replays the inputs kept in fuzz/regressions/.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzimage {

// Reads the bytes as a BMP twice: as a tile stream holds it (ReadDib) and as a whole picture
// file (ReadDibFile, which also takes run-length pixels and a pixel offset past the colour
// table). A read error is fine; a bitmap that was read must write and read back unchanged.
// Returns an empty text when all held, else what broke and in which reader.
std::string CheckDibBytes(const uint8_t* data, size_t size);

}  // namespace fuzzimage
