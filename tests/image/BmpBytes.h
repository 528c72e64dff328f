#pragma once
// Lays out BMP bytes field by field, so the reader is checked against known layouts rather than
// against our own writer.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bmptest {

class Bytes {
 public:
  Bytes& U8(uint32_t v) {
    b_.push_back(uint8_t(v));
    return *this;
  }
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  Bytes& Raw(std::initializer_list<uint8_t> v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Fill(size_t n, uint8_t v) {
    b_.insert(b_.end(), n, v);
    return *this;
  }
  Bytes& Append(const std::vector<uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  // File header with the size and pixel-offset fields the reader must not rely on.
  Bytes& FileHeader(uint32_t fileSize = 0xDEADBEEF, uint32_t pixelOffset = 0x12345678) {
    return Raw({'B', 'M'}).U32(fileSize).U16(0).U16(0).U32(pixelOffset);
  }
  // The first 40 bytes of an info header.
  Bytes& Info(uint32_t headerSize, int32_t width, int32_t height, uint32_t bits,
              uint32_t compression = 0, uint32_t sizeImage = 0, uint32_t colorsUsed = 0,
              uint32_t planes = 1) {
    return U32(headerSize)
        .U32(uint32_t(width))
        .U32(uint32_t(height))
        .U16(planes)
        .U16(bits)
        .U32(compression)
        .U32(sizeImage)
        .U32(2835)
        .U32(2835)
        .U32(colorsUsed)
        .U32(0);
  }
  Bytes& Core(uint32_t width, uint32_t height, uint32_t bits, uint32_t planes = 1) {
    return U32(12).U16(width).U16(height).U16(planes).U16(bits);
  }
  // One colour-table entry: blue, green, red (and a zero byte in the 4-byte form).
  Bytes& Entry(uint32_t rgb, bool core = false) {
    U8(rgb).U8(rgb >> 8).U8(rgb >> 16);
    return core ? *this : U8(0);
  }
  const std::vector<uint8_t>& Get() const { return b_; }
  size_t Size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

}  // namespace bmptest
