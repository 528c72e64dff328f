// Bitmap pixels, the BMP writer and BMP files.
#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/image/Dib.h"
#include "platform/image/DibFormat.h"

namespace image {
namespace {

using namespace detail;

// The channel masks in effect: bit fields when compressed so, else the fixed layouts.
struct Masks {
  uint32_t r, g, b;
};

// Bit-field bitmaps use their own masks. Otherwise 16 bits is read as 5-5-5 and every other depth
// as 8-8-8 with the top byte left out. Create gives 16-bit bitmaps 5-6-5 masks with hasMasks_ set,
// so only read 16-bit bitmaps fall back to 5-5-5.
Masks EffectiveMasks(const Dib& d) {
  if (d.hasMasks_) return {d.masks_[0], d.masks_[1], d.masks_[2]};
  if (d.bitCount_ == 16) return {0x7C00, 0x03E0, 0x001F};
  return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

// A masked channel scaled to 0..255.
uint32_t GetChannel(uint32_t value, uint32_t mask) {
  // A zero mask has no bits to read, so that channel reads as 0. This also keeps max nonzero
  // below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  const uint64_t c = (value & mask) >> shift;
  // Rounds to the nearest 0..255 value. For mask 0x7C00: shift 10, max 31. A level of 16 gives
  // (4080 + 15) / 31 = 132, and a level of 31 gives 255.
  return uint32_t((c * 255 + max / 2) / max);
}

// A 0..255 channel value placed into a mask, rounded to the nearest level it holds.
uint32_t PutChannel(uint32_t c8, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  // The inverse of GetChannel, with rounding. For max 31, a value of 128 gives (3968 + 127) / 255
  // = 16, and 255 gives 31. The final mask keeps the result inside the channel's bits.
  return uint32_t(((c8 * max + 127) / 255) << shift) & mask;
}

// Squared distance over the three 0x00RRGGBB channels. The largest is 3 × 255² = 195075, so the
// int arithmetic cannot overflow.
uint32_t ColourDistance(uint32_t a, uint32_t b) {
  const int dr = int((a >> 16) & 255) - int((b >> 16) & 255);
  const int dg = int((a >> 8) & 255) - int((b >> 8) & 255);
  const int db = int(a & 255) - int(b & 255);
  return uint32_t(dr * dr + dg * dg + db * db);
}

}  // namespace

size_t Dib::RowSize() const {
  // A zero or negative width has no stored row. Otherwise, for example, width 3 at 24 bits gives
  // (72 + 31) / 32 × 4 = 12 bytes.
  if (width_ <= 0) return 0;
  return size_t(RowBytes(uint64_t(width_), uint64_t(bitCount_)));
}

Dib Dib::Create(int width, int height, int bitCount) {
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    throw std::invalid_argument("Dib::Create: unsupported bit count");
  Dib d;
  // A negative size is clamped to 0, which makes an empty bitmap with no pixel bytes.
  d.width_ = width > 0 ? width : 0;
  d.height_ = height > 0 ? height : 0;
  d.bitCount_ = bitCount;
  if (bitCount <= 8) {
    const int n = 1 << bitCount;
    d.palette_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Spreads the palette evenly from black to white. At 1 bit the entries are 0 and 255; at 4
      // bits they go up in steps of 17.
      const uint32_t grey = uint32_t(i * 255 / (n - 1));
      d.palette_[size_t(i)] = (grey << 16) | (grey << 8) | grey;
    }
  } else if (bitCount == 16) {
    d.compression_ = 3;
    d.hasMasks_ = true;
    d.masks_[0] = 0xF800;
    d.masks_[1] = 0x07E0;
    d.masks_[2] = 0x001F;
  }
  d.pixels_.assign(d.RowSize() * size_t(d.height_), 0);
  return d;
}

uint32_t Dib::PixelRGB(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // y counts from the top, but rows are stored bottom row first, so y = 0 is the last stored row.
  const size_t row = size_t(height_ - 1 - y);
  const size_t offset = row * RowSize();
  // pixels_ is a public field and may be shorter than height × row size. A row that is not fully
  // present reads as 0.
  if (offset + RowSize() > pixels_.size()) return 0;
  const uint8_t* p = pixels_.data() + offset;
  switch (bitCount_) {
    case 1:
    case 4:
    case 8: {
      const size_t bit = size_t(x) * size_t(bitCount_);
      const uint32_t byte = p[bit / 8];
      // Indices are packed with the most significant bits first. At 4 bits, x = 3 is bit 12: byte
      // 1, shift 0, the low nibble. At 1 bit, x = 0 uses shift 7.
      const uint32_t index = (byte >> (8 - bitCount_ - bit % 8)) & ((1u << bitCount_) - 1);
      return index < palette_.size() ? palette_[index] : 0;
    }
    case 16:
    case 32: {
      const uint32_t v = bitCount_ == 16 ? GetU16(p + size_t(x) * 2) : GetU32(p + size_t(x) * 4);
      const Masks m = EffectiveMasks(*this);
      return (GetChannel(v, m.r) << 16) | (GetChannel(v, m.g) << 8) | GetChannel(v, m.b);
    }
    case 24: {
      const uint8_t* q = p + size_t(x) * 3;
      // 24-bit pixels are stored in the order blue, green, red.
      return (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
    }
    default:
      return 0;
  }
}

void Dib::SetPixelRGB(int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const size_t row = size_t(height_ - 1 - y);
  const size_t offset = row * RowSize();
  if (offset + RowSize() > pixels_.size()) return;
  uint8_t* p = pixels_.data() + offset;
  rgb &= 0x00FFFFFF;
  switch (bitCount_) {
    case 1:
    case 4:
    case 8: {
      if (palette_.empty()) return;
      uint32_t best = 0;
      // Picks the nearest palette entry. The strict < keeps the lowest index on a tie, and entries
      // past 2^bitCount cannot be indexed, so they are skipped.
      for (uint32_t i = 1; i < palette_.size() && i < (1u << bitCount_); ++i)
        if (ColourDistance(palette_[i], rgb) < ColourDistance(palette_[best], rgb)) best = i;
      const size_t bit = size_t(x) * size_t(bitCount_);
      const int shift = 8 - bitCount_ - int(bit % 8);
      const uint32_t mask = ((1u << bitCount_) - 1) << shift;
      // Only this pixel's bits change; the other pixels that share the byte keep theirs.
      p[bit / 8] = uint8_t((p[bit / 8] & ~mask) | (best << shift));
      return;
    }
    case 16:
    case 32: {
      const Masks m = EffectiveMasks(*this);
      const uint32_t colour = PutChannel((rgb >> 16) & 255, m.r) |
                              PutChannel((rgb >> 8) & 255, m.g) | PutChannel(rgb & 255, m.b);
      const uint32_t keep = ~(m.r | m.g | m.b);  // alpha and unused bits stay as they were
      uint8_t* q = p + size_t(x) * size_t(bitCount_ / 8);
      const uint32_t old = bitCount_ == 16 ? GetU16(q) : GetU32(q);
      const uint32_t v = (old & keep) | colour;
      // Writes 2 or 4 bytes little-endian, matching how GetU16 and GetU32 read them back.
      for (int i = 0; i < bitCount_ / 8; ++i) q[i] = uint8_t(v >> (8 * i));
      return;
    }
    case 24: {
      uint8_t* q = p + size_t(x) * 3;
      q[0] = uint8_t(rgb);
      q[1] = uint8_t(rgb >> 8);
      q[2] = uint8_t(rgb >> 16);
      return;
    }
    default:
      return;
  }
}

std::vector<uint32_t> Dib::ToRGB() const {
  std::vector<uint32_t> out;
  if (Empty()) return out;
  out.reserve(size_t(width_) * size_t(height_));
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.push_back(PixelRGB(x, y));
  return out;
}

std::vector<uint8_t> Dib::Write() const {
  const bool maskBytes = compression_ == kCompressionBitFields;
  // Only bit-field compression stores the three masks after the info header. Masks read from
  // longer headers are dropped when the pixels are uncompressed.
  const size_t headerPart = kInfoHeaderSize + (maskBytes ? 12 : 0) + palette_.size() * 4;
  const size_t pixelBytes = RowSize() * size_t(height_);
  // For a 32×32 24-bit bitmap: 14 + 40 + 96 × 32 = 3126 bytes in total, with the pixels at offset
  // 54.
  const size_t total = 14 + headerPart + pixelBytes;

  std::vector<uint8_t> out;
  out.reserve(total);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, uint32_t(total));
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, uint32_t(14 + headerPart));

  PutU32(out, kInfoHeaderSize);
  PutU32(out, uint32_t(width_));
  PutU32(out, uint32_t(height_));
  PutU16(out, 1);
  PutU16(out, uint32_t(bitCount_));
  PutU32(out, compression_);
  PutU32(out, uint32_t(pixelBytes));
  PutU32(out, uint32_t(xPelsPerMeter_));
  PutU32(out, uint32_t(yPelsPerMeter_));
  PutU32(out, uint32_t(palette_.size()));
  PutU32(out, clrImportant_);
  if (maskBytes)
    for (int i = 0; i < 3; ++i) PutU32(out, masks_[i]);
  for (uint32_t c : palette_) PutU32(out, c & 0x00FFFFFF);  // blue, green, red, 0
  const size_t present = std::min(pixels_.size(), pixelBytes);
  out.insert(out.end(), pixels_.begin(), pixels_.begin() + std::ptrdiff_t(present));
  // pixels_ is cut to the header's pixel count, and missing bytes are written as zeros, so the
  // size fields stay true.
  out.resize(total, 0);
  return out;
}

Dib LoadDibFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BitmapError(kStreamReadError);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened or read gives kStreamReadError; checking the content is left to
  // ReadDibFile.
  if (in.bad()) throw BitmapError(kStreamReadError);
  return ReadDibFile(bytes.data(), bytes.size());
}

bool SaveDibFile(const Dib& dib, const std::string& path) {
  const std::vector<uint8_t> bytes = dib.Write();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // Reflects both write and close errors; the image is built before the file is truncated.
  return bool(out);
}

}  // namespace image
