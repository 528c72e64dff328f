// The sequential BMP reader: file header, info header, masks, colour table, pixels, in that
// order, each taken from the bytes present and checked before anything is allocated.
#include <algorithm>
#include <cstring>

#include "platform/image/Dib.h"
#include "platform/image/DibFormat.h"

namespace image {
namespace {

using namespace detail;

[[noreturn]] void ReadError() { throw BitmapError(kStreamReadError); }
[[noreturn]] void Invalid() { throw BitmapError(kBitmapInvalid); }

// Hands out the input bytes in order; a request beyond the end is a read error.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* Take(size_t n) {
    if (n > Left()) ReadError();
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  size_t Left() const { return size_ - pos_; }
  size_t Pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool KnownInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool InfoBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool CoreBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

}  // namespace

Dib ReadDib(const uint8_t* data, size_t size, size_t* consumed) {
  if (data == nullptr) size = 0;
  Cursor in(data, size);
  Dib dib;

  const uint8_t* file = in.Take(14);
  if (file[0] != 'B' || file[1] != 'M') Invalid();

  const uint32_t headerSize = GetU32(in.Take(4));
  if (headerSize < kCoreHeaderSize || (headerSize > kCoreHeaderSize && headerSize < kInfoHeaderSize))
    Invalid();
  const uint8_t* h = in.Take(headerSize - 4);  // the header past its size field
  dib.headerSize_ = headerSize;

  int64_t width = 0, height = 0;
  uint32_t planes = 0, sizeImage = 0, colorsUsed = 0;
  size_t entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    width = GetU16(h);
    height = GetU16(h + 2);
    planes = GetU16(h + 4);
    dib.bitCount_ = GetU16(h + 6);
    dib.compression_ = kCompressionNone;
    entrySize = 3;
    if (!CoreBitCount(dib.bitCount_)) Invalid();
  } else {
    if (!KnownInfoHeader(headerSize)) Invalid();
    width = int32_t(GetU32(h));
    height = int32_t(GetU32(h + 4));
    planes = GetU16(h + 8);
    dib.bitCount_ = GetU16(h + 10);
    dib.compression_ = GetU32(h + 12);
    sizeImage = GetU32(h + 16);
    dib.xPelsPerMeter_ = int32_t(GetU32(h + 20));
    dib.yPelsPerMeter_ = int32_t(GetU32(h + 24));
    colorsUsed = GetU32(h + 28);
    dib.clrImportant_ = GetU32(h + 32);
    dib.headerExtra_.assign(h + 36, h + headerSize - 4);
    if (!InfoBitCount(dib.bitCount_)) Invalid();
    if (dib.compression_ == kCompressionBitFields) {
      if (dib.bitCount_ != 16 && dib.bitCount_ != 32) Invalid();
    } else if (dib.compression_ != kCompressionNone) {
      Invalid();  // run-length, JPEG and PNG payloads are not read
    }
  }
  if (planes != 1) Invalid();
  if (width <= 0 || height == 0 || height == INT32_MIN) Invalid();
  dib.width_ = int(width);
  dib.topDown_ = height < 0;
  dib.height_ = int(height < 0 ? -height : height);

  // Masks: after a 40-byte header they follow it; longer headers hold them (red, green, blue,
  // then alpha from 56 bytes on) and keep them even when the pixels are uncompressed.
  if (headerSize == kInfoHeaderSize && dib.compression_ == kCompressionBitFields) {
    const uint8_t* m = in.Take(12);
    for (int i = 0; i < 3; ++i) dib.masks_[i] = GetU32(m + 4 * i);
  } else if (headerSize > kInfoHeaderSize) {
    const int count = headerSize >= 56 ? 4 : 3;
    for (int i = 0; i < count; ++i) dib.masks_[i] = GetU32(dib.headerExtra_.data() + 4 * i);
  }
  dib.hasMasks_ = dib.compression_ == kCompressionBitFields;

  // Colour table: the colours-used count, else the full table of a paletted format.
  size_t entries = colorsUsed;
  if (entries == 0 && dib.bitCount_ <= 8) entries = size_t(1) << dib.bitCount_;
  if (entries > in.Left() / entrySize) ReadError();
  const uint8_t* table = in.Take(entries * entrySize);
  dib.palette_.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = table + i * entrySize;
    dib.palette_[i] = (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
  }

  // Pixels: the declared count (or the full image), but never past the bytes present.
  const uint64_t rowSize = RowBytes(uint64_t(width), uint64_t(dib.bitCount_));
  uint64_t needed = 0;
  if (__builtin_mul_overflow(rowSize, uint64_t(dib.height_), &needed)) Invalid();
  const uint64_t declared = sizeImage != 0 ? sizeImage : needed;
  const size_t taken = size_t(std::min<uint64_t>(declared, in.Left()));
  const size_t stored = size_t(std::min<uint64_t>(taken, needed));
  if (needed - stored > kMaxMissingPixelBytes) Invalid();
  const uint8_t* pixels = in.Take(taken);
  dib.pixels_.assign(size_t(needed), 0);
  if (stored > 0) std::memcpy(dib.pixels_.data(), pixels, stored);

  if (consumed != nullptr) *consumed = in.Pos();
  return dib;
}

}  // namespace image
