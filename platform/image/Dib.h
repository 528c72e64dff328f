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
  uint32_t headerSize_ = 40;
  uint32_t masks_[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks_ = false;
  std::vector<uint32_t> palette_;     // 0x00RRGGBB
  int32_t xPelsPerMeter_ = 0, yPelsPerMeter_ = 0;
  uint32_t clrImportant_ = 0;
  std::vector<uint8_t> pixels_;       // rows as stored, each padded to 4 bytes
};

// Reads one BMP image from data[0..size). *consumed gets the bytes the reader took (file header,
// info header, masks, palette and pixels), so a caller can go on reading after the image.
// Throws BitmapError.
Dib ReadDib(const uint8_t* data, size_t size, size_t* consumed = nullptr);
// Reads a BMP file. Throws BitmapError (also when the file cannot be read).
Dib LoadDibFile(const std::string& path);
// Writes a BMP file; false on failure.
bool SaveDibFile(const Dib& dib, const std::string& path);

}  // namespace image
