#pragma once
// Byte-level helpers shared by the bitmap reader and writer (not part of the public interface).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace image::detail {

inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionBitFields = 3;

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Row size in bytes for a width and bit count, without overflow for any 32-bit width.
inline uint64_t RowBytes(uint64_t width, uint64_t bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

}  // namespace image::detail
