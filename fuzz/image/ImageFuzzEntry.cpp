#include "fuzz/image/ImageFuzzEntry.h"

#include <vector>

#include "platform/image/Dib.h"

namespace fuzzimage {

namespace {

// A bitmap either reader returned: whole, its pixels readable, and what it writes reads back
// through the tile-stream reader to the same pixels and the same bytes.
std::string CheckBitmap(const image::Dib& dib) {
  if (dib.Empty()) return "read an empty bitmap";
  if (dib.pixels_.size() != dib.RowSize() * size_t(dib.Height())) return "pixel buffer of the wrong size";

  // Sample pixels along the diagonal and the corners (a full scan of a large 1-bit image would
  // only slow the fuzzer down).
  const int w = dib.Width(), h = dib.Height();
  uint32_t seen = 0;
  for (int i = 0; i < 64; ++i) seen ^= dib.PixelRGB(int(int64_t(w - 1) * i / 63), int(int64_t(h - 1) * i / 63));
  seen ^= dib.PixelRGB(w - 1, 0) ^ dib.PixelRGB(0, h - 1);
  if (seen > 0xFFFFFF) return "pixel colour above 24 bits";

  const std::vector<uint8_t> bytes = dib.Write();
  size_t again = 0;
  image::Dib back;
  try {
    back = image::ReadDib(bytes.data(), bytes.size(), &again);
  } catch (const image::BitmapError& e) {
    return std::string("written bitmap does not read back: ") + e.what();
  }
  if (again != bytes.size()) return "written bitmap read back to another length";
  if (back.pixels_ != dib.pixels_ || back.palette_ != dib.palette_) return "pixels changed on the way back";
  if (back.Write() != bytes) return "written bytes changed on the way back";
  return "";
}

// A read error must be one of the reader's two texts.
std::string CheckError(const image::BitmapError& e) {
  const std::string what = e.what();
  if (what != image::kStreamReadError && what != image::kBitmapInvalid) return "unknown error text: " + what;
  return "";
}

std::string CheckStreamReader(const uint8_t* data, size_t size) {
  image::Dib dib;
  size_t consumed = 0;
  try {
    dib = image::ReadDib(data, size, &consumed);
  } catch (const image::BitmapError& e) {
    return CheckError(e);
  }
  if (consumed > size) return "consumed past the end";
  return CheckBitmap(dib);
}

std::string CheckFileReader(const uint8_t* data, size_t size) {
  image::Dib dib;
  try {
    dib = image::ReadDibFile(data, size);
  } catch (const image::BitmapError& e) {
    return CheckError(e);
  }
  return CheckBitmap(dib);
}

}  // namespace

std::string CheckDibBytes(const uint8_t* data, size_t size) {
  const std::string stream = CheckStreamReader(data, size);
  if (!stream.empty()) return "tile-stream reader: " + stream;
  const std::string file = CheckFileReader(data, size);
  if (!file.empty()) return "whole-file reader: " + file;
  return "";
}

}  // namespace fuzzimage
