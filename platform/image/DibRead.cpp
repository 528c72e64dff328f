// The BMP reader: file header, info header, masks, colour table, pixels, in that order, each
// taken from the bytes present and checked before anything is allocated. A tile stream is read
// strictly in sequence; a whole picture file may also be run-length compressed and may place its
// pixels where the file header's pixel offset says.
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

constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
// Most pixels one byte of run-length data may stand for in the memory bound below (a run of 255
// pixels in two bytes, rounded up).
constexpr uint64_t kRunExpansion = 128;

// Decodes RLE8 or RLE4 data into uncompressed rows (bottom row first). Pixels the data skip
// (end of line, delta, an end before the last row) keep index 0. A row may be coded up to its
// stored length, padding included (some writers code the padding too); pixels past the width
// are dropped. A run, a literal block or a delta that goes past that length or past the last
// row, and a code cut short, make the image invalid; data that end between two codes end the
// image as an end-of-bitmap code would.
void DecodeRunLength(const uint8_t* d, size_t n, Dib& dib) {
  const int bits = dib.bitCount_;
  const size_t rowSize = dib.RowSize();
  const uint64_t w = uint64_t(rowSize) * 8 / uint64_t(bits), h = uint64_t(dib.height_);
  const uint64_t width = uint64_t(dib.width_);
  const auto put = [&](uint64_t x, uint64_t y, uint32_t index) {
    if (x >= width) return;
    uint8_t* row = dib.pixels_.data() + size_t(y) * rowSize;
    if (bits == 8) {
      row[x] = uint8_t(index);
    } else {
      uint8_t& b = row[x / 2];
      b = x % 2 ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
    }
  };
  uint64_t x = 0, y = 0;
  size_t i = 0;
  while (i < n) {
    if (n - i < 2) Invalid();
    const uint32_t count = d[i], value = d[i + 1];
    i += 2;
    if (count > 0) {  // a run of one index (RLE4: two indices taken in turn)
      if (y >= h || x + count > w) Invalid();
      for (uint32_t k = 0; k < count; ++k)
        put(x + k, y, bits == 8 ? value : (k % 2 ? value & 0x0F : value >> 4));
      x += count;
    } else if (value == 0) {  // end of line
      x = 0;
      if (++y > h) Invalid();
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta: right and up
      if (n - i < 2) Invalid();
      x += d[i];
      y += d[i + 1];
      i += 2;
      if (x > w || y > h) Invalid();
    } else {  // a literal block of `value` indices, padded to a 16-bit boundary
      const size_t bytes = bits == 8 ? value : (value + 1) / 2;
      const size_t padded = bytes + (bytes & 1);
      if (n - i < padded) Invalid();
      if (y >= h || x + value > w) Invalid();
      for (uint32_t k = 0; k < value; ++k)
        put(x + k, y, bits == 8 ? d[i + k] : (k % 2 ? d[i + k / 2] & 0x0F : d[i + k / 2] >> 4));
      x += value;
      i += padded;
    }
  }
}

Dib Read(const uint8_t* data, size_t size, size_t* consumed, bool wholeFile) {
  if (data == nullptr) size = 0;
  Cursor in(data, size);
  Dib dib;

  const uint8_t* file = in.Take(14);
  if (file[0] != 'B' || file[1] != 'M') Invalid();
  const uint32_t pixelOffset = GetU32(file + 10);

  const uint32_t headerSize = GetU32(in.Take(4));
  if (headerSize < kCoreHeaderSize || (headerSize > kCoreHeaderSize && headerSize < kInfoHeaderSize))
    Invalid();
  const uint8_t* h = in.Take(headerSize - 4);  // the header past its size field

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
    if (!InfoBitCount(dib.bitCount_)) Invalid();
    if (dib.compression_ == kCompressionBitFields) {
      if (dib.bitCount_ != 16 && dib.bitCount_ != 32) Invalid();
    } else if (dib.compression_ == kCompressionRle8 || dib.compression_ == kCompressionRle4) {
      // Run-length pixels only in a whole picture file, bottom row first, of their own depth.
      if (!wholeFile || height < 0) Invalid();
      if (dib.bitCount_ != (dib.compression_ == kCompressionRle8 ? 8 : 4)) Invalid();
    } else if (dib.compression_ != kCompressionNone) {
      Invalid();  // JPEG and PNG payloads are not read
    }
  }
  if (planes != 1) Invalid();
  if (width <= 0 || height == 0 || height == INT32_MIN) Invalid();
  dib.width_ = int(width);
  const bool topDown = height < 0;
  dib.height_ = int(topDown ? -height : height);

  // Masks: after a 40-byte header they follow it; longer headers hold them (red, green, blue,
  // then alpha from 56 bytes on) and keep them even when the pixels are uncompressed.
  if (headerSize == kInfoHeaderSize && dib.compression_ == kCompressionBitFields) {
    const uint8_t* m = in.Take(12);
    for (int i = 0; i < 3; ++i) dib.masks_[i] = GetU32(m + 4 * i);
  } else if (headerSize > kInfoHeaderSize) {
    const int count = headerSize >= 56 ? 4 : 3;
    for (int i = 0; i < count; ++i) dib.masks_[i] = GetU32(h + 36 + 4 * i);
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

  // A whole file may leave a gap after the colour table: its pixels start at the offset the
  // file header gives, where that lies past the table and inside the file.
  if (wholeFile && pixelOffset > in.Pos() && pixelOffset <= size) in.Take(pixelOffset - in.Pos());

  // Pixels: the declared count (or the full image), but never past the bytes present.
  const uint64_t rowSize = RowBytes(uint64_t(width), uint64_t(dib.bitCount_));
  uint64_t needed = 0;
  if (__builtin_mul_overflow(rowSize, uint64_t(dib.height_), &needed)) Invalid();
  const bool runLength = dib.compression_ == kCompressionRle8 || dib.compression_ == kCompressionRle4;
  const uint64_t declared = sizeImage != 0 ? sizeImage : runLength ? in.Left() : needed;
  const size_t taken = size_t(std::min<uint64_t>(declared, in.Left()));
  const uint8_t* pixels = in.Take(taken);
  if (runLength) {
    // Runs may stand for far more pixels than their bytes: the image is decoded only while its
    // size stays within what the bytes present can describe.
    if (needed > kMaxMissingPixelBytes + kRunExpansion * uint64_t(taken)) Invalid();
    dib.pixels_.assign(size_t(needed), 0);
    DecodeRunLength(pixels, taken, dib);
    dib.compression_ = kCompressionNone;  // held, and written, uncompressed
  } else {
    const size_t stored = size_t(std::min<uint64_t>(taken, needed));
    if (needed - stored > kMaxMissingPixelBytes) Invalid();
    dib.pixels_.assign(size_t(needed), 0);
    if (stored > 0) std::memcpy(dib.pixels_.data(), pixels, stored);
  }
  // Rows are held bottom row first, as a tile record stores them.
  if (topDown)
    for (size_t top = 0, bottom = size_t(dib.height_) - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(dib.pixels_.begin() + std::ptrdiff_t(top * rowSize),
                       dib.pixels_.begin() + std::ptrdiff_t((top + 1) * rowSize),
                       dib.pixels_.begin() + std::ptrdiff_t(bottom * rowSize));

  if (consumed != nullptr) *consumed = in.Pos();
  return dib;
}

}  // namespace

Dib ReadDib(const uint8_t* data, size_t size, size_t* consumed) {
  return Read(data, size, consumed, false);
}

Dib ReadDibFile(const uint8_t* data, size_t size) { return Read(data, size, nullptr, true); }

}  // namespace image
