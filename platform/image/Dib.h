#pragma once
// Device-independent bitmaps: reads the BMP variants a Windows bitmap writer produces and writes
// a bitmap back in the pixel format it was read with.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace image {

// Raised by the reader; what() is "Stream read error" or "Bitmap image is not valid".
class BitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kBitmapInvalid = "Bitmap image is not valid";

class Dib {
 public:
  // A new bitmap of the given size; 32 bits per pixel uncompressed (all black), unless bitCount
  // names another format (1/4/8 get a black/white or grey palette, 16 is 5-6-5 with masks).
  static Dib Create(int width, int height, int bitCount = 32);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bitCount_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  // Colour of a pixel as 0x00RRGGBB; (0,0) is the top-left pixel. Out-of-range reads give 0.
  uint32_t PixelRGB(int x, int y) const;
  // Stores the nearest colour the bitmap's format holds; out-of-range writes are ignored.
  void SetPixelRGB(int x, int y, uint32_t rgb);
  // All pixels as 0x00RRGGBB, rows top to bottom.
  std::vector<uint32_t> ToRGB() const;

  // The complete BMP file image (file header, info header, masks/palette, pixels).
  std::vector<uint8_t> Write() const;

  // Internals kept so that a bitmap writes back as it was read.
  int width_ = 0;
  int height_ = 0;           // always positive; topDown_ tells the row order of pixels_
  bool topDown_ = false;
  int bitCount_ = 32;
  uint32_t compression_ = 0;  // 0 none, 3 bit fields
  uint32_t headerSize_ = 40;  // 12 (core), 40, 52, 56, 108 or 124
  uint32_t masks_[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks_ = false;             // compression 3: masks_ decide the channels
  // Info-header bytes past the first 40 (masks, colour space, ...), written back as read.
  std::vector<uint8_t> headerExtra_;
  std::vector<uint32_t> palette_;     // 0x00RRGGBB
  int32_t xPelsPerMeter_ = 0, yPelsPerMeter_ = 0;
  uint32_t clrImportant_ = 0;
  std::vector<uint8_t> pixels_;       // rows as stored, each padded to 4 bytes

  // Bytes of one stored row: width x bit count rounded up to a multiple of 4 bytes.
  size_t RowSize() const;
};

// Reads one BMP image from data[0..size). *consumed gets the bytes the reader took (file header,
// info header, masks, palette and pixels), so a caller can go on reading after the image.
// The reader goes strictly in sequence and never uses the file header's size or pixel offset;
// the pixels taken are the smaller of the header's pixel-byte count (or row size x height when
// that is 0) and the bytes left. Pixels missing at the end read as 0. Throws BitmapError:
// kStreamReadError when the headers, masks or colour table are cut short, kBitmapInvalid for a
// bad signature, planes other than 1, bad sizes or bit counts, a compression other than none
// or bit fields, or an image whose missing pixels would need more than kMaxMissingPixelBytes.
Dib ReadDib(const uint8_t* data, size_t size, size_t* consumed = nullptr);
// A cut-short image is filled up to its full size only while that costs at most this much
// memory beyond the bytes present.
inline constexpr size_t kMaxMissingPixelBytes = size_t(1) << 20;
// Reads a BMP file. Throws BitmapError (also when the file cannot be read).
Dib LoadDibFile(const std::string& path);
// Writes a BMP file; false on failure.
bool SaveDibFile(const Dib& dib, const std::string& path);

}  // namespace image
