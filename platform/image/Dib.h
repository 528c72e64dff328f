#pragma once
// Device-independent bitmaps: reads the BMP variants a Windows bitmap writer produces and writes
// a bitmap in the layout of a tile record, keeping the pixel format it was read with.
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

  // The complete BMP file image in the layout of a tile record, whatever header it was read
  // with: file header, 40-byte info header (positive height), the three colour masks with bit
  // fields, the colour table in 4-byte entries, pixels bottom row first. Bit count, compression
  // (none or bit fields), masks, colour table, resolution and important colours are kept.
  std::vector<uint8_t> Write() const;

  // Internals: the pixel format read, and the pixels.
  int width_ = 0;
  int height_ = 0;            // always positive
  int bitCount_ = 32;
  uint32_t compression_ = 0;  // 0 none, 3 bit fields (run-length pixels are held decoded)
  uint32_t masks_[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks_ = false;             // compression 3: masks_ decide the channels
  std::vector<uint32_t> palette_;     // 0x00RRGGBB
  int32_t xPelsPerMeter_ = 0, yPelsPerMeter_ = 0;
  uint32_t clrImportant_ = 0;
  std::vector<uint8_t> pixels_;       // bottom row first, each row padded to 4 bytes

  // Bytes of one stored row: width x bit count rounded up to a multiple of 4 bytes.
  size_t RowSize() const;
};

// Reads one BMP image from data[0..size), as a tile stream holds it. *consumed gets the bytes
// the reader took (file header, info header, masks, palette and pixels), so a caller can go on
// reading after the image. The reader goes strictly in sequence and never uses the file
// header's size or pixel offset; the pixels taken are the smaller of the header's pixel-byte
// count (or row size x height when that is 0) and the bytes left. Pixels missing at the end read
// as 0. Throws BitmapError: kStreamReadError when the headers, masks or colour table are cut
// short, kBitmapInvalid for a bad signature, planes other than 1, bad sizes or bit counts, a
// compression other than none or bit fields, or an image whose missing pixels would need more
// than kMaxMissingPixelBytes.
Dib ReadDib(const uint8_t* data, size_t size, size_t* consumed = nullptr);
// Reads a whole BMP file image, as picture files from other programs come: as ReadDib, and also
// run-length compressed pixels (RLE8 at 8 bits, RLE4 at 4 bits, bottom row first, with their
// end-of-line, end-of-bitmap and delta codes), and pixels that start at the file header's pixel
// offset where that lies past the colour table. Runs that leave their row or the image, codes
// cut short, and images larger than their run-length bytes can describe (see kRunExpansion in
// the reader) throw kBitmapInvalid.
Dib ReadDibFile(const uint8_t* data, size_t size);
// A cut-short image is filled up to its full size only while that costs at most this much
// memory beyond the bytes present.
inline constexpr size_t kMaxMissingPixelBytes = size_t(1) << 20;
// Reads a BMP file (ReadDibFile). Throws BitmapError (also when the file cannot be read).
Dib LoadDibFile(const std::string& path);
// Writes a BMP file; false on failure.
bool SaveDibFile(const Dib& dib, const std::string& path);

}  // namespace image
