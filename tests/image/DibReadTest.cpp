// The reader against hand-laid BMP bytes: every supported layout decodes to the right pixels,
// the reader stops exactly at the end of the image, and damaged or hostile bytes raise the
// right error without large allocations. Whole picture files also decode run-length pixels and
// follow the file header's pixel offset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/image/Dib.h"
#include "tests/image/BmpBytes.h"

namespace {

using bmptest::Bytes;
using image::BitmapError;
using image::Dib;
using image::ReadDib;
using image::ReadDibFile;

// Arbitrary bytes appended after each image; a reader that stops at the image's end leaves all of
// them unread.
const std::vector<uint8_t> kTail = {0xA5, 0x01, 0x02, 0x03, 0x04};  // bytes after the image

// build yields the image bytes alone, so their count is the expected consumed length. pixels lists
// RGB values row by row from the top, as ToRGB returns them.
struct DecodeCase {
  std::string name;
  std::function<Bytes()> build;
  int width, height, bits;
  std::vector<uint32_t> pixels;  // top row first
};

std::vector<DecodeCase> DecodeCases() {
  return {
      {"24-bit, bottom row first",
       [] {
         // Each 2-pixel 24-bit row is 6 bytes of blue, green, red plus 2 padding bytes to reach a
         // multiple of 4. The first stored row is the bottom one, so 0xAABBCC leads the expected
         // list.
         return Bytes().FileHeader().Info(40, 2, 2, 24).Raw({0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0})
             .Raw({0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0, 0});
       },
       2, 2, 24, {0xAABBCC, 0xDDEEFF, 0x112233, 0x445566}},
      {"24-bit, negative height: top row first",
       [] {
         // A negative height flips the order: the first stored row is the top one.
         return Bytes().FileHeader().Info(40, 2, -2, 24).Raw({0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0})
             .Raw({0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0, 0});
       },
       2, 2, 24, {0x112233, 0x445566, 0xAABBCC, 0xDDEEFF}},
      {"32-bit uncompressed ignores the fourth byte",
       [] { return Bytes().FileHeader().Info(40, 2, 1, 32).Raw({1, 2, 3, 0xFF, 0x10, 0x20, 0x30, 0}); },
       2, 1, 32, {0x030201, 0x302010}},
      {"32-bit bit fields after a 40-byte header",
       [] {
         // Compression 3 reads three masks after the 40-byte header. With red 0xFF, green 0xFF00
         // and blue 0xFF0000, pixel 0x00030201 gives red 01, green 02, blue 03, so 0x010203.
         return Bytes().FileHeader().Info(40, 1, 1, 32, 3).U32(0x000000FF).U32(0x0000FF00).U32(0x00FF0000)
             .U32(0x00030201);
       },
       1, 1, 32, {0x010203}},
      {"16-bit uncompressed is 5-5-5",
       [] { return Bytes().FileHeader().Info(40, 4, 1, 16).U16(0x7C00).U16(0x03E0).U16(0x001F).U16(0x4210); },
       4, 1, 16, {0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
      {"16-bit 5-6-5 bit fields",
       [] {
         // In 5-6-5, 0xF800 is full red. In the previous case's 5-5-5, 0x4210 holds 16 in each
         // channel, and the expected 0x84 equals 16 << 3 | 16 >> 2.
         return Bytes().FileHeader().Info(40, 4, 1, 16, 3).U32(0xF800).U32(0x07E0).U32(0x001F)
             .U16(0xF800).U16(0x07E0).U16(0x001F).U16(0x0000);
       },
       4, 1, 16, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
      {"1-bit, most significant bit first, across a byte",
       [] {
         // Width 9 needs two bytes plus two of padding. 0xA0 0x80 give the bits 1010 0000 1, and
         // index 1 is the second entry, 0xF0E0D0.
         return Bytes().FileHeader().Info(40, 9, 1, 1).Entry(0x102030).Entry(0xF0E0D0).Raw({0xA0, 0x80, 0, 0});
       },
       9, 1, 1, {0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0x102030, 0x102030, 0x102030, 0x102030, 0xF0E0D0}},
      {"4-bit, high nibble first; an index past a short table is black",
       [] {
         // Colours used 3 makes a 3-entry table. Bytes 0x21 0x0F give indices 2, 1, 0, 15, and
         // index 15 has no entry.
         return Bytes().FileHeader().Info(40, 4, 1, 4, 0, 0, 3).Entry(0x111111).Entry(0x222222).Entry(0x333333)
             .Raw({0x21, 0x0F, 0, 0});
       },
       4, 1, 4, {0x333333, 0x222222, 0x111111, 0}},
      {"8-bit with colours-used 0 has a full table",
       [] {
         Bytes b;
         b.FileHeader().Info(40, 3, 1, 8);
         // Entry i is red i, green 255 − i, blue i / 2, so index 0x7F gives 0x7F803F.
         for (uint32_t i = 0; i < 256; ++i) b.Entry((i << 16) | ((255 - i) << 8) | (i / 2));
         return b.Raw({0x00, 0x7F, 0xFF, 0});
       },
       3, 1, 8, {0x00FF00, 0x7F803F, 0xFF007F}},
      {"core header, 4-bit, 3-byte table entries",
       [] {
         Bytes b;
         b.FileHeader().Core(2, 1, 4);
         // Core tables use 3-byte entries; 0x5A holds indices 5 and 10, giving 0x555555 and
         // 0xAAAAAA.
         for (uint32_t i = 0; i < 16; ++i) b.Entry(i * 0x111111, true);
         return b.Raw({0x5A, 0, 0, 0});
       },
       2, 1, 4, {0x555555, 0xAAAAAA}},
      {"core header, 24-bit",
       [] { return Bytes().FileHeader().Core(1, 2, 24).Raw({3, 2, 1, 0, 6, 5, 4, 0}); },
       1, 2, 24, {0x040506, 0x010203}},
      {"108-byte header, 32-bit bit fields with alpha",
       [] {
         // The 68 bytes after the first 40 are four masks, a 4-byte colour-space tag and 48 zeros,
         // filling 108. The alpha byte 0x80 is dropped from the result.
         return Bytes().FileHeader().Info(108, 1, 1, 32, 3).U32(0x00FF0000).U32(0x0000FF00).U32(0x000000FF)
             .U32(0xFF000000).Raw({'B', 'G', 'R', 's'}).Fill(48, 0).U32(0x80112233);
       },
       1, 1, 32, {0x112233}},
      {"124-byte header, 24-bit",
       [] { return Bytes().FileHeader().Info(124, 1, 1, 24).Fill(84, 0).Raw({0x33, 0x22, 0x11, 0}); },
       1, 1, 24, {0x112233}},
      {"52-byte header holds the masks",
       [] { return Bytes().FileHeader().Info(52, 1, 1, 16, 3).U32(0xF800).U32(0x07E0).U32(0x001F).U16(0xF800).U16(0); },
       1, 1, 16, {0xFF0000}},
      {"56-byte header, 4-4-4-4 masks, alpha ignored",
       [] {
         // With 4-bit masks, 0xF00F is blue 0xF, giving 0x0000FF. 0x0F80 is red 0xF and green 0x8,
         // giving 0xFF8800, so each 4-bit value fills both nibbles of its channel.
         return Bytes().FileHeader().Info(56, 2, 1, 16, 3).U32(0x0F00).U32(0x00F0).U32(0x000F).U32(0xF000)
             .U16(0xF00F).U16(0x0F80);
       },
       2, 1, 16, {0x0000FF, 0xFF8800}},
      {"24-bit with a colour table it does not use",
       [] {
         // The two table entries are skipped without colouring the 24-bit pixel.
         return Bytes().FileHeader().Info(40, 1, 1, 24, 0, 0, 2).Entry(0xFFFFFF).Entry(0xFFFFFF)
             .Raw({0x33, 0x22, 0x11, 0});
       },
       1, 1, 24, {0x112233}},
  };
}

TEST(DibReader, DecodesEachLayoutAndStopsAtItsEnd) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.build();
    const size_t imageSize = bytes.Size();
    bytes.Append(kTail);
    size_t consumed = 0;
    const Dib dib = ReadDib(bytes.Get().data(), bytes.Size(), &consumed);
    // Equal to the image's own length, so none of kTail was read.
    EXPECT_EQ(consumed, imageSize);
    EXPECT_EQ(dib.Width(), c.width);
    EXPECT_EQ(dib.Height(), c.height);
    EXPECT_EQ(dib.BitCount(), c.bits);
    EXPECT_EQ(dib.ToRGB(), c.pixels);
  }
}

// Pixels taken: the header's pixel-byte count, else the full image, never past the end.
TEST(DibReader, PixelExtentFollowsTheHeaderCountAndTheBytesLeft) {
  struct Case {
    std::string name;
    uint32_t sizeImage;
    size_t pixelBytesPresent;  // of the 8 a 1 x 2 24-bit image needs, then kTail
    bool withTail;
    size_t expectConsumedPixels;
    std::vector<uint32_t> pixels;
  };
  // Stored rows: bottom 0x112233, top 0x445566.
  const std::vector<uint8_t> rows = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0};
  // A 1 × 2 24-bit image stores 4-byte rows, bottom first. Count 0 takes 4 × 2 = 8 bytes, and 1000
  // takes everything left, 8 plus the 5 of kTail. Count 4 takes only the bottom row, leaving the
  // top black. 5 bytes give the top row only its blue byte 0x66.
  const std::vector<Case> cases = {
      {"count 0: row size x height", 0, 8, true, 8, {0x445566, 0x112233}},
      {"count larger than the bytes left takes them all", 1000, 8, true, 8 + kTail.size(),
       {0x445566, 0x112233}},
      {"count smaller than the image stops there", 4, 8, true, 4, {0, 0x112233}},
      {"bytes end inside the pixels", 0, 5, false, 5, {0x000066, 0x112233}},
      {"bytes end before the pixels", 0, 0, false, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b;
    b.FileHeader().Info(40, 1, 2, 24, 0, c.sizeImage);
    const size_t headers = b.Size();
    b.Append(std::vector<uint8_t>(rows.begin(), rows.begin() + std::ptrdiff_t(c.pixelBytesPresent)));
    if (c.withTail) b.Append(kTail);
    size_t consumed = 0;
    const Dib dib = ReadDib(b.Get().data(), b.Size(), &consumed);
    // Consumed counts the headers plus only the pixel bytes taken.
    EXPECT_EQ(consumed, headers + c.expectConsumedPixels);
    EXPECT_EQ(dib.ToRGB(), c.pixels);
  }
}

TEST(DibReader, FileHeaderSizeAndOffsetAreNotUsed) {
  const auto make = [](uint32_t fileSize, uint32_t offset) {
    return Bytes().FileHeader(fileSize, offset).Info(40, 1, 1, 24).Raw({1, 2, 3, 0}).Get();
  };
  // Fields that agree with the layout: 14 + 40 + 4 = 58 bytes in all, with pixels at 54.
  const std::vector<uint8_t> honest = make(58, 54);
  for (auto [size, offset] : {std::pair<uint32_t, uint32_t>{0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {3, 1000}}) {
    const std::vector<uint8_t> odd = make(size, offset);
    size_t consumed = 0;
    // Zero, all-ones and an offset past the end all give the same pixels, and each consumes the
    // whole input.
    EXPECT_EQ(ReadDib(odd.data(), odd.size(), &consumed).ToRGB(), ReadDib(honest.data(), honest.size()).ToRGB());
    EXPECT_EQ(consumed, odd.size());
  }
}

struct ErrorCase {
  std::string name;
  std::vector<uint8_t> bytes;
  const char* message;
};

// Keeps the first n bytes, for inputs that end inside a chosen field.
std::vector<uint8_t> Cut(const Bytes& b, size_t n) {
  return std::vector<uint8_t>(b.Get().begin(), b.Get().begin() + std::ptrdiff_t(n));
}

std::vector<ErrorCase> ErrorCases() {
  using image::kBitmapInvalid;
  using image::kStreamReadError;
  // 58 bytes: a cut at 13 ends inside the 14-byte file header, at 16 inside the 4-byte header
  // size, and at 40 inside the info header.
  const Bytes good = Bytes().FileHeader().Info(40, 1, 1, 24).Raw({1, 2, 3, 0});
  // Adds 16 zero bytes after the header, so a field check rather than running out of bytes decides
  // each case.
  const auto info = [](uint32_t hs, int32_t w, int32_t h, uint32_t bits, uint32_t comp = 0,
                       uint32_t sizeImage = 0, uint32_t used = 0, uint32_t planes = 1) {
    return Bytes().FileHeader().Info(hs, w, h, bits, comp, sizeImage, used, planes).Fill(16, 0).Get();
  };
  // Running out of bytes raises kStreamReadError; a field value outside what the reader supports
  // raises kBitmapInvalid.
  return {
      {"no bytes", {}, kStreamReadError},
      {"file header cut short", Cut(good, 13), kStreamReadError},
      {"wrong signature", Bytes().Raw({'B', 'X'}).Fill(12, 0).Info(40, 1, 1, 24).Fill(4, 0).Get(), kBitmapInvalid},
      {"header size cut short", Cut(good, 16), kStreamReadError},
      {"info header cut short", Cut(good, 40), kStreamReadError},
      {"header size below the core header", Bytes().FileHeader().U32(8).Fill(40, 0).Get(), kBitmapInvalid},
      {"header size between core and info", Bytes().FileHeader().U32(20).Fill(40, 0).Get(), kBitmapInvalid},
      {"header size of no known header", Bytes().FileHeader().Info(64, 1, 1, 24).Fill(40, 0).Get(), kBitmapInvalid},
      {"huge header size", Bytes().FileHeader().Info(0xFFFFFFF0u, 1, 1, 24).Get(), kStreamReadError},
      {"planes 0", info(40, 1, 1, 24, 0, 0, 0, 0), kBitmapInvalid},
      {"planes 2", info(40, 1, 1, 24, 0, 0, 0, 2), kBitmapInvalid},
      {"core planes 3", Bytes().FileHeader().Core(1, 1, 24, 3).Fill(4, 0).Get(), kBitmapInvalid},
      {"bit count 0", info(40, 1, 1, 0), kBitmapInvalid},
      {"bit count 2", info(40, 1, 1, 2), kBitmapInvalid},
      {"bit count 64", info(40, 1, 1, 64), kBitmapInvalid},
      {"core bit count 32", Bytes().FileHeader().Core(1, 1, 32).Fill(4, 0).Get(), kBitmapInvalid},
      {"run-length 8", info(40, 1, 1, 8, 1), kBitmapInvalid},
      {"run-length 4", info(40, 1, 1, 4, 2), kBitmapInvalid},
      {"embedded JPEG", info(40, 1, 1, 24, 4), kBitmapInvalid},
      {"bit fields at 24 bits", info(40, 1, 1, 24, 3), kBitmapInvalid},
      {"width 0", info(40, 0, 1, 24), kBitmapInvalid},
      {"negative width", info(40, -1, 1, 24), kBitmapInvalid},
      {"height 0", info(40, 1, 0, 24), kBitmapInvalid},
      {"most negative height", info(40, 1, INT32_MIN, 24), kBitmapInvalid},
      {"core width 0", Bytes().FileHeader().Core(0, 1, 24).Fill(4, 0).Get(), kBitmapInvalid},
      {"masks cut short", Bytes().FileHeader().Info(40, 1, 1, 32, 3).U32(0xFF).U32(0xFF00).Get(), kStreamReadError},
      {"full 8-bit table cut short", Bytes().FileHeader().Info(40, 1, 1, 8).Fill(1020, 0).Get(), kStreamReadError},
      {"core table cut short", Bytes().FileHeader().Core(1, 1, 8).Fill(3 * 256 - 1, 0).Get(), kStreamReadError},
      // Hostile counts and sizes: refused from the bytes present, before any allocation.
      {"colours used near 2^32", info(40, 1, 1, 24, 0, 0, 0xFFFFFFFF), kStreamReadError},
      {"colours used of 2^30", info(40, 1, 1, 8, 0, 0, 0x40000000), kStreamReadError},
      {"largest width and height", info(40, INT32_MAX, INT32_MAX, 32), kBitmapInvalid},
      {"largest top-down height", info(40, 1000, -INT32_MAX, 24), kBitmapInvalid},
      {"100000 x 100000 in a few bytes", info(40, 100000, 100000, 1), kBitmapInvalid},
      {"tiny pixel count for a huge image", info(40, 30000, 30000, 24, 0, 4), kBitmapInvalid},
      {"largest core image", Bytes().FileHeader().Core(65535, 65535, 24).Fill(4, 0).Get(), kBitmapInvalid},
  };
}

TEST(DibReader, DamagedAndHostileBytesRaiseTheRightError) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.name);
    // Only BitmapError is caught, so any other exception type escapes and fails the test.
    try {
      size_t consumed = 12345;
      ReadDib(c.bytes.data(), c.bytes.size(), &consumed);
      ADD_FAILURE() << "no error raised";
    } catch (const BitmapError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A cut-short image is completed with black up to a bounded amount of memory: a tile whose
// stream ends in its pixels still reads, a large picture with most of its pixels missing does not.
TEST(DibReader, MissingPixelsAreFilledOnlyWithinTheLimit) {
  const auto header = [](int32_t w, int32_t h) { return Bytes().FileHeader().Info(40, w, h, 32).Get(); };
  // A 32 × 32 tile with none of its 4096 pixel bytes present still reads, with black at its last
  // pixel.
  const std::vector<uint8_t> tile = header(32, 32);
  EXPECT_EQ(ReadDib(tile.data(), tile.size()).PixelRGB(31, 31), 0u);
  const int32_t side = 1024;  // 4 MiB of pixels, all of them missing
  const std::vector<uint8_t> big = header(side, side);
  // 1024 × 1024 × 4 bytes, all missing, is more than the limit allows.
  EXPECT_THROW(ReadDib(big.data(), big.size()), BitmapError);
  std::vector<uint8_t> present = big;
  // Pads with 0x7F so that exactly kMaxMissingPixelBytes stay missing, which is accepted. The
  // bytes present cover the first stored rows, which are the bottom of the image.
  present.resize(big.size() + size_t(side) * side * 4 - image::kMaxMissingPixelBytes, 0x7F);
  EXPECT_EQ(ReadDib(present.data(), present.size()).PixelRGB(0, side - 1), 0x7F7F7Fu);
}

// ---- whole picture files ----

constexpr uint32_t c0 = 0x000000, c1 = 0x112233, c2 = 0x44AA66, c3 = 0xF0E0D0;

// Colours used 4 gives table entries c0 to c3 for indices 0 to 3.
Bytes Paletted(int32_t w, int32_t h, uint32_t bits, uint32_t compression, uint32_t sizeImage = 0) {
  Bytes b;
  b.FileHeader().Info(40, w, h, bits, compression, sizeImage, 4).Entry(c0).Entry(c1).Entry(c2).Entry(c3);
  return b;
}

TEST(DibFileReader, DecodesRunLengthPixels) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<uint32_t> pixels;  // top row first
  };
  // First case: 2 1 is two c1, and 0 3 2 3 0 0 is a literal of indices 2, 3, 0 plus a pad byte. 0
  // 0 ends the bottom row, whose last pixel stays index 0. 0 2 1 0 moves right by 1 on the top
  // row, 5 3 is five c3, and 0 1 ends the bitmap.
  const std::vector<Case> cases = {
      {"RLE8: runs, a padded literal, end of line, delta, end of bitmap",
       Paletted(6, 2, 8, 1).Raw({2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 0, 5, 3, 0, 1}),
       {c0, c3, c3, c3, c3, c3, c1, c1, c2, c3, c0, c0}},
      {"RLE4: a run takes its two indices in turn; an odd literal is padded",
       Paletted(6, 1, 4, 2).Raw({3, 0x12, 0, 3, 0x32, 0x10, 0, 1}), {c1, c2, c1, c3, c2, c1}},
      {"RLE8: end of line after the last row, then end of bitmap",
       Paletted(2, 2, 8, 1).Raw({2, 1, 0, 0, 2, 2, 0, 0, 0, 1}), {c2, c2, c1, c1}},
      {"RLE8: a delta up skips rows, which stay index 0",
       Paletted(2, 3, 8, 1).Raw({0, 2, 1, 2, 1, 3, 0, 1}), {c0, c3, c0, c0, c0, c0}},
      {"RLE8: data that end between two codes end the image",
       Paletted(3, 1, 8, 1).Raw({2, 2}), {c2, c2, c0}},
      {"RLE8: a row coded into its padding keeps only its width",
       Paletted(3, 2, 8, 1).Raw({4, 1, 0, 0, 1, 2, 0, 3, 3, 2, 1, 0, 0, 1}), {c2, c3, c2, c1, c1, c1}},
      {"RLE8: the pixel-byte count ends the data before what follows",
       Paletted(3, 1, 8, 1, 2).Raw({3, 1, 0xFF, 0xFF}), {c1, c1, c1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dib dib = ReadDibFile(c.bytes.Get().data(), c.bytes.Size());
    EXPECT_EQ(dib.ToRGB(), c.pixels);
    // Held and written back uncompressed, at the same depth.
    const std::vector<uint8_t> out = dib.Write();
    EXPECT_EQ(out[30], 0);
    // Stored rows are rounded up to whole 4-byte words; the bytes between the last pixel's byte
    // and that length are padding.
    const size_t rowBytes = (size_t(dib.Width()) * dib.BitCount() + 31) / 32 * 4;
    for (int y = 0; y < dib.Height(); ++y)  // padding stays zero
      for (size_t b = (size_t(dib.Width()) * dib.BitCount() + 7) / 8; b < rowBytes; ++b)
        EXPECT_EQ(dib.pixels_[size_t(y) * rowBytes + b], 0) << "row " << y << " byte " << b;
    // Reading the written bytes back as a tile stream gives the same pixels.
    EXPECT_EQ(ReadDib(out.data(), out.size()).ToRGB(), c.pixels);
  }
}

TEST(DibFileReader, PixelsStartAtTheOffsetWhereItLiesPastTheTable) {
  // One 24-bit pixel after a 54-byte start; 8 filler bytes first where the offset says 62.
  const auto make = [](uint32_t offset, bool gap) {
    Bytes b;
    b.FileHeader(0, offset).Info(40, 1, 1, 24);
    if (gap) b.Fill(8, 0xEE);
    return b.Raw({0x33, 0x22, 0x11, 0}).Get();
  };
  // 54 bytes of headers, then 8 filler bytes of 0xEE, then the pixel at the stated offset 62.
  const std::vector<uint8_t> gapped = make(62, true);
  EXPECT_EQ(ReadDibFile(gapped.data(), gapped.size()).PixelRGB(0, 0), 0x112233u);
  // ReadDib ignores the offset and reads the first filler bytes as the pixel.
  EXPECT_EQ(ReadDib(gapped.data(), gapped.size()).PixelRGB(0, 0), 0xEEEEEEu);  // tile streams: in sequence
  for (uint32_t offset : {0u, 20u, 53u, 54u, 1000u}) {  // inside the headers, or past the end: in sequence
    SCOPED_TRACE(offset);
    const std::vector<uint8_t> plain = make(offset, false);
    EXPECT_EQ(ReadDibFile(plain.data(), plain.size()).PixelRGB(0, 0), 0x112233u);
  }
}

// Damaged and hostile run-length data, as a fuzzer would find them: each fails with the
// reader's own error, and none allocates the huge image it claims.
TEST(DibFileReader, DamagedRunsFailCleanly) {
  using image::kBitmapInvalid;
  // Each case breaks one rule: a run, literal or delta that passes its row, the last row or the
  // data's end; a compression that does not match the depth; top-down rows; or a size far beyond
  // what the few bytes could fill.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"run past the end of its stored row", Paletted(2, 1, 8, 1).Raw({5, 1, 0, 1})},
      {"RLE4 run past the end of its stored row", Paletted(3, 1, 4, 2).Raw({9, 0x12, 0, 1})},
      {"literal past the end of its stored row", Paletted(2, 1, 8, 1).Raw({2, 1, 0, 3, 1, 2, 3, 0, 0, 1})},
      {"literal cut short", Paletted(8, 1, 8, 1).Raw({0, 5, 1, 2})},
      {"literal without its padding", Paletted(8, 1, 8, 1).Raw({0, 3, 1, 2, 3})},
      {"delta past the right edge", Paletted(4, 2, 8, 1).Raw({0, 2, 5, 0, 0, 1})},
      {"delta past the last row", Paletted(4, 2, 8, 1).Raw({0, 2, 0, 3, 0, 1})},
      {"delta cut short", Paletted(4, 2, 8, 1).Raw({0, 2, 1})},
      {"end of line past the last row", Paletted(1, 1, 8, 1).Raw({0, 0, 0, 0, 0, 1})},
      {"run after the last row", Paletted(1, 1, 8, 1).Raw({1, 1, 0, 0, 1, 1})},
      {"a code cut in half", Paletted(4, 1, 8, 1).Raw({2, 1, 3})},
      {"RLE8 at 4 bits", Paletted(4, 1, 4, 1).Raw({0, 1})},
      {"RLE4 at 8 bits", Paletted(4, 1, 8, 2).Raw({0, 1})},
      {"run-length at 24 bits", Bytes().FileHeader().Info(40, 1, 1, 24, 1).Raw({0, 1})},
      {"run-length rows top down", Paletted(4, -2, 8, 1).Raw({0, 1})},
      {"30000 x 30000 from two bytes", Paletted(30000, 30000, 8, 1).Raw({0, 1})},
      {"largest image from a few runs", Paletted(INT32_MAX, INT32_MAX, 8, 1).Raw({255, 1, 255, 1, 0, 1})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    try {
      ReadDibFile(bytes.Get().data(), bytes.Size());
      ADD_FAILURE() << "no error raised";
    } catch (const BitmapError& e) {
      EXPECT_STREQ(e.what(), kBitmapInvalid);
    }
  }
  // A tile stream never holds run-length pixels, however well formed.
  const Bytes good = Paletted(2, 1, 8, 1).Raw({2, 1, 0, 1});
  EXPECT_NO_THROW(ReadDibFile(good.Get().data(), good.Size()));
  // The same bytes read as a tile stream are refused.
  EXPECT_THROW(ReadDib(good.Get().data(), good.Size()), BitmapError);
}

}  // namespace
