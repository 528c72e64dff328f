/*
 * Assembles level file images in memory by chained appends of the signature, little-endian 32-bit
 * integers, single bytes, raw bytes and length-prefixed text; Header and Cell compose these into
 * header and cell records, and Parse runs ParseLevelFile over the bytes built so far.
 */
#pragma once
// Builds level file bytes for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "game/LevelFile.h"

struct LevelBytes {
  std::vector<uint8_t> b;

  LevelBytes& Sig() {
    for (uint8_t c : kLevelSignature) b.push_back(c);
    return *this;
  }
  LevelBytes& I32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    // Lowest byte first; negatives go through uint32_t, so -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    return *this;
  }
  LevelBytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  LevelBytes& Raw(const std::string& s) {
    for (char c : s) b.push_back(uint8_t(c));
    return *this;
  }
  LevelBytes& Text(const std::string& gbk) { return I32(int32_t(gbk.size())).Raw(gbk); }
  // Signature, spawns (1,2) (3,4) (5,6), player (7,8).
  LevelBytes& Header() { return Sig().I32(1).I32(2).I32(3).I32(4).I32(5).I32(6).I32(7).I32(8); }
  LevelBytes& Cell(int32_t col, int32_t row, const std::string& gbkPath, uint8_t flags = 0,
                   int32_t p1 = 0, int32_t p2 = 0) {
    return I32(col).I32(row).U8(flags).I32(p1).I32(p2).Text(gbkPath);
  }
  LevelFileData Parse() const { return ParseLevelFile(b.data(), b.size()); }
};
