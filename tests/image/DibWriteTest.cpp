// The writer: the tile layout byte for byte, whatever header a bitmap was read with, and for
// every format the reader takes a bitmap written and read back has the same pixels, the same
// format and the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Dib.h"
#include "tests/image/BmpBytes.h"
#include "tests/support/TempFolder.h"

namespace {

using image::BitmapError;
using image::Dib;
using image::ReadDib;

// Reads a little-endian 32-bit value at byte offset at, the order every header field and 32-bit
// pixel of the written file uses; the caller keeps at + 3 inside the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}
// The same for a 16-bit field such as planes at 26 and bit count at 28, widened to uint32_t so it
// compares against unsigned literals.
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8); }

// Create with no bit count gives 32 bits per pixel here: 54 header bytes plus 32 x 32 x 4 = 4096
// pixel bytes make 4150.
TEST(DibWriter, NewTileIsThe4150ByteLayout) {
  Dib tile = Dib::Create(32, 32);
  tile.SetPixelRGB(0, 31, 0x123456);  // bottom-left: the first stored pixel
  tile.SetPixelRGB(31, 0, 0xABCDEF);  // top-right: the last stored pixel
  const std::vector<uint8_t> b = tile.Write();
  ASSERT_EQ(b.size(), 4150u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // Offset 2 is the file size, 10 the pixel offset, 14 the header size, 18 and 22 width and
  // height, 30 compression and 34 the pixel byte count; the other fields listed must stay zero.
  const std::vector<std::pair<size_t, uint32_t>> fields32 = {
      {2, 4150}, {6, 0}, {10, 54}, {14, 40}, {18, 32}, {22, 32}, {30, 0},
      {34, 4096}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (auto [at, value] : fields32) EXPECT_EQ(U32At(b, at), value) << "offset " << at;
  EXPECT_EQ(U16At(b, 26), 1u);
  EXPECT_EQ(U16At(b, 28), 32u);
  // Rows run bottom to top, 128 bytes each with no padding, so the top-right pixel lies at 54 + 31
  // x 128 + 31 x 4 = 4146; the fourth byte of each stored pixel stays zero.
  EXPECT_EQ(U32At(b, 54), 0x123456u);
  EXPECT_EQ(U32At(b, 4146), 0xABCDEFu);
}

TEST(DibWriter, HeaderPartGrowsByMasksAndTable) {
  struct Case {
    int bits;
    size_t pixelOffset, fileSize;
  };
  // 40-byte header, then 12 bytes of masks (16 bits) or 4 bytes per table entry (8 bits or less).
  for (const Case& c : std::vector<Case>{{1, 62, 62 + 128}, {4, 118, 118 + 512}, {8, 1078, 1078 + 1024},
                                         {16, 66, 66 + 2048}, {24, 54, 54 + 3072}}) {
    SCOPED_TRACE(c.bits);
    // For 4 bits, 16 entries x 4 = 64 table bytes put the pixels at 118, and a row of 32 four-bit
    // pixels is 16 bytes, so 32 rows make 512.
    const std::vector<uint8_t> b = Dib::Create(32, 32, c.bits).Write();
    EXPECT_EQ(b.size(), c.fileSize);
    EXPECT_EQ(U32At(b, 2), c.fileSize);
    EXPECT_EQ(U32At(b, 10), c.pixelOffset);
    // The pixel byte count covers only the pixels, so it equals the file size less the pixel
    // offset.
    EXPECT_EQ(U32At(b, 34), c.fileSize - c.pixelOffset);
  }
}

// A format under test: a new bitmap changed into the layout, and colours it holds exactly.
struct Format {
  std::string name;
  // Builds the bitmap, setting fields directly where the wanted layout is not one Create gives.
  std::function<Dib()> make;
  // Each must come back unchanged from SetPixelRGB then PixelRGB, so the 16-bit lists hold only
  // values the channel widths store exactly.
  std::vector<uint32_t> colours;
};

std::vector<Format> Formats() {
  // Arbitrary 24-bit colours for the formats that keep 8 bits per channel.
  const std::vector<uint32_t> full = {0x000000, 0xFFFFFF, 0x123456, 0xFEDCBA, 0x00FF00, 0x80007F};
  const std::vector<uint32_t> c565 = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x84FF00};
  return {
      {"1-bit", [] { auto d = Dib::Create(37, 5, 1); d.palette_ = {0x102030, 0xF0E0D0}; return d; },
       {0x102030, 0xF0E0D0}},
      {"4-bit, short table", [] { auto d = Dib::Create(7, 3, 4); d.palette_ = {0x111111, 0x8899AA, 0xFF0000}; return d; },
       {0x111111, 0x8899AA, 0xFF0000}},
      {"8-bit grey", [] { return Dib::Create(5, 4, 8); }, {0x000000, 0x010101, 0x7F7F7F, 0xFFFFFF}},
      {"16-bit 5-6-5", [] { return Dib::Create(3, 3, 16); }, c565},
      {"16-bit 5-5-5", [] { auto d = Dib::Create(3, 2, 16); d.compression_ = 0; d.hasMasks_ = false;
                              // With compression 0 and no masks the 16-bit layout is 5-5-5; the
                              // masks are zeroed because the round trip compares masks_ and none
                              // are written for this layout.
                              d.masks_[0] = d.masks_[1] = d.masks_[2] = 0; return d; },
       {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
      {"24-bit", [] { return Dib::Create(3, 5, 24); }, full},
      {"32-bit", [] { return Dib::Create(32, 32); }, full},
      {"32-bit bit fields, blue high", [] { auto d = Dib::Create(2, 2, 32); d.compression_ = 3; d.hasMasks_ = true;
                                             // masks_[0] holds red (the alpha test below puts red
                                             // 0x12 under 0xFF0000), so here red sits in the low
                                             // byte and blue under 0xFF0000, the reverse of the
                                             // usual order.
                                             d.masks_[0] = 0xFF; d.masks_[1] = 0xFF00; d.masks_[2] = 0xFF0000; return d; },
       full},
      {"32-bit with resolution and important colours", [] { auto d = Dib::Create(2, 2); d.xPelsPerMeter_ = 3780;
                                                             // Resolution and important-colour fields that Create
                                                             // leaves at zero, a negative resolution included,
                                                             // must survive the read and be written again byte
                                                             // for byte.
                                                             d.yPelsPerMeter_ = -1; d.clrImportant_ = 9; return d; },
       full},
  };
}

TEST(DibWriter, EachFormatReadsBackWithSamePixelsFormatAndBytes) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    Dib d = f.make();
    // The colour index (x*3 + y*5) mod count makes neighbours differ: with six colours pixel (1,1)
    // gets 8 % 6 = 2, that is 0x123456.
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x) d.SetPixelRGB(x, y, f.colours[size_t(x * 3 + y * 5) % f.colours.size()]);
    // Checking the pixels before writing separates a colour the format cannot hold from a fault of
    // the writer or reader.
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x)
        ASSERT_EQ(d.PixelRGB(x, y), f.colours[size_t(x * 3 + y * 5) % f.colours.size()]) << x << "," << y;

    const std::vector<uint8_t> bytes = d.Write();
    size_t consumed = 0;
    // consumed must equal the whole buffer: the written file has no trailing bytes the reader
    // leaves.
    const Dib back = ReadDib(bytes.data(), bytes.size(), &consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back.ToRGB(), d.ToRGB());
    EXPECT_EQ(back.BitCount(), d.BitCount());
    EXPECT_EQ(back.compression_, d.compression_);
    EXPECT_EQ(back.palette_, d.palette_);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.masks_[i], d.masks_[i]);
    // Writing the read-back bitmap again must give identical bytes, so no field is lost or altered
    // on the second pass.
    EXPECT_EQ(back.Write(), bytes);
  }
}

// Whatever header a bitmap came with, it is written in the tile record's layout: a 40-byte
// header with a positive height, masks only with bit fields, 4-byte table entries, and nothing
// of the old header's extra parts (a V5 header's colour profile included).
TEST(DibWriter, BitmapsFromOtherHeadersWriteTheTileLayout) {
  using bmptest::Bytes;
  struct Case {
    std::string name;
    std::function<Bytes()> build;
    // The bit count and compression the written header must carry, which may differ from the
    // input's header.
    uint32_t bits, compression;
    std::vector<uint32_t> masks;  // written after the header when bit fields
    // Colour table entries expected in the output, each written as 4 bytes.
    size_t entries;
  };
  const std::vector<Case> cases = {
      {"core header, 1-bit, 3-byte entries",
       [] { return Bytes().FileHeader().Core(3, 2, 1).Entry(0x102030, true).Entry(0xF0E0D0, true).Raw({0x40, 0, 0, 0, 0xA0, 0, 0, 0}); },
       1, 0, {}, 2},
      {"40-byte header, top-down 24-bit",
       [] { return Bytes().FileHeader().Info(40, 1, -2, 24).Raw({1, 2, 3, 0, 4, 5, 6, 0}); }, 24, 0, {}, 0},
      {"52-byte header, 16-bit 5-6-5",
       [] { return Bytes().FileHeader().Info(52, 2, 1, 16, 3).U32(0xF800).U32(0x07E0).U32(0x001F).U16(0xF800).U16(0x001F); },
       16, 3, {0xF800, 0x07E0, 0x001F}, 0},
      {"56-byte header, 16-bit with masks but uncompressed",
       [] { return Bytes().FileHeader().Info(56, 2, 1, 16).U32(0xF800).U32(0x07E0).U32(0x001F).U32(0).U16(0x7C00).U16(0x001F); },
       16, 0, {}, 0},
      {"108-byte header, 32-bit bit fields with alpha",
       [] {
         // 40 header bytes, 16 of four masks, 4 more and 48 of fill make the 108-byte header; the
         // two 32-bit pixels follow.
         return Bytes().FileHeader().Info(108, 1, 2, 32, 3).U32(0xFF0000).U32(0xFF00).U32(0xFF).U32(0xFF000000)
             .Raw({'B', 'G', 'R', 's'}).Fill(48, 0).U32(0x80112233).U32(0xFF445566);
       },
       32, 3, {0xFF0000, 0xFF00, 0xFF}, 0},
      {"124-byte header, 8-bit, top-down, with an embedded colour profile after the pixels",
       [] {
         Bytes b;
         // 124 + 12 + 8 counts the header, three 4-byte entries and the 8 pixel bytes, so the 16
         // bytes appended last lie just past the pixels.
         b.FileHeader().Info(124, 3, -2, 8, 0, 0, 3).U32(0).U32(0).U32(0).U32(0).U32(0x4D424544).Fill(36 + 12, 0)
             .U32(4).U32(124 + 12 + 8).U32(16).U32(0);
         // Two rows of three index bytes, each padded to 4.
         b.Entry(0xFF0000).Entry(0x00FF00).Entry(0x0000FF).Raw({0, 1, 2, 0, 2, 1, 0, 0});
         return b.Raw({'p', 'r', 'o', 'f', 'i', 'l', 'e', ' ', 'b', 'y', 't', 'e', 's', '.', '.', '.'});
       },
       8, 0, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = c.build();
    const Dib read = ReadDib(in.Get().data(), in.Size());
    const std::vector<uint8_t> b = read.Write();
    // The core case has two entries and no masks: 54 + 8 = 62; the 52-byte case has three masks:
    // 54 + 12 = 66.
    const size_t offset = 54 + 4 * c.masks.size() + 4 * c.entries;
    // Rows pad to whole 32-bit words: 3 pixels at 1 bit make (3 + 31) / 32 x 4 = 4 bytes, times 2
    // rows is 8.
    const size_t pixelBytes = (size_t(read.Width()) * c.bits + 31) / 32 * 4 * size_t(read.Height());
    ASSERT_EQ(b.size(), offset + pixelBytes);
    EXPECT_EQ(U32At(b, 2), b.size());
    EXPECT_EQ(U32At(b, 10), offset);
    EXPECT_EQ(U32At(b, 14), 40u);
    EXPECT_EQ(U32At(b, 18), uint32_t(read.Width()));
    EXPECT_EQ(U32At(b, 22), uint32_t(read.Height()));  // positive: bottom row first
    EXPECT_EQ(U16At(b, 28), c.bits);
    EXPECT_EQ(U32At(b, 30), c.compression);
    EXPECT_EQ(U32At(b, 34), pixelBytes);
    // Offset 46, the used-colours count, must equal the number of entries written.
    EXPECT_EQ(U32At(b, 46), c.entries);
    for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(U32At(b, 54 + 4 * i), c.masks[i]);
    // Every entry, including those read from 3-byte core entries, appears as a 4-byte value equal
    // to the palette entry.
    for (size_t i = 0; i < c.entries; ++i)
      EXPECT_EQ(U32At(b, 54 + 4 * c.masks.size() + 4 * i), read.palette_[i]) << "entry " << i;
    size_t consumed = 0;
    const Dib back = ReadDib(b.data(), b.size(), &consumed);
    EXPECT_EQ(consumed, b.size());
    // Only pixels are compared here, since the layout that comes back is the tile layout, not the
    // source header's.
    EXPECT_EQ(back.ToRGB(), read.ToRGB());
  }
}

// Rows go out bottom row first: the first stored pixel of a top-down picture is its bottom-left.
TEST(DibWriter, TopDownRowsAreWrittenBottomFirst) {
  // A 1 x 2 top-down 24-bit bitmap: the first stored row, 1,2,3 and a pad byte, is the top one.
  const bmptest::Bytes in = bmptest::Bytes().FileHeader().Info(40, 1, -2, 24).Raw({1, 2, 3, 0, 4, 5, 6, 0});
  const std::vector<uint8_t> b = ReadDib(in.Get().data(), in.Size()).Write();
  ASSERT_EQ(b.size(), 62u);
  // 54 + 8 = 62 bytes, with the bottom row 4,5,6 now first.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(DibPixels, NearestColourAndBounds) {
  Dib grey = Dib::Create(2, 2, 8);
  grey.SetPixelRGB(0, 0, 0x203040);  // mean-ish grey 0x303030 is the nearest table entry
  EXPECT_EQ(grey.PixelRGB(0, 0), 0x303030u);
  Dib c565 = Dib::Create(1, 1, 16);
  c565.SetPixelRGB(0, 0, 0x7B7D7F);  // 5-6-5 rounds each channel to its nearest level
  EXPECT_EQ(c565.PixelRGB(0, 0), 0x7B7D7Bu);
  // Writes outside 0..Width-1 and 0..Height-1 are dropped and reads there give 0, so the 2 x 2
  // bitmap stays all zero.
  Dib any = Dib::Create(2, 2);
  any.SetPixelRGB(2, 0, 0xFFFFFF);
  any.SetPixelRGB(0, -1, 0xFFFFFF);
  EXPECT_EQ(any.ToRGB(), std::vector<uint32_t>(4, 0));
  EXPECT_EQ(any.PixelRGB(-1, 0), 0u);
  EXPECT_EQ(any.PixelRGB(0, 2), 0u);
}

TEST(DibPixels, SettingAColourKeepsTheAlphaBits) {
  Dib d = Dib::Create(1, 1);
  d.compression_ = 3;
  d.hasMasks_ = true;
  d.masks_[0] = 0xFF0000;
  d.masks_[1] = 0xFF00;
  d.masks_[2] = 0xFF;
  d.masks_[3] = 0xFF000000;
  // One pixel stored little-endian; its top byte 0x80 lies under the alpha mask masks_[3].
  d.pixels_ = {0, 0, 0, 0x80};
  d.SetPixelRGB(0, 0, 0x123456);
  // Only the colour masks' bits change: 0x56 blue, 0x34 green, 0x12 red, while the alpha byte
  // keeps 0x80.
  EXPECT_EQ(d.pixels_, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x80}));
}

// Gives each test a fresh TempFolder whose path is kept in dir_; TearDown releases it before the
// next test's SetUp makes another.
class DibFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("dibfile");
    dir_ = folder_->Path();
  }
  void TearDown() override { folder_.reset(); }
  std::unique_ptr<testsupport::TempFolder> folder_;
  std::filesystem::path dir_;
};

TEST_F(DibFileTest, SaveAndLoadKeepTheBytes) {
  Dib d = Dib::Create(40, 33, 24);
  d.SetPixelRGB(39, 32, 0x00FF7F);
  // A non-ASCII file name checks that the path passes through save and load intact.
  const std::string path = (dir_ / "图片.bmp").string();
  ASSERT_TRUE(image::SaveDibFile(d, path));
  // Loading what was saved and writing it again must give the bytes the in-memory bitmap writes.
  EXPECT_EQ(image::LoadDibFile(path).Write(), d.Write());
}

TEST_F(DibFileTest, FailuresAreReported) {
  try {
    // Loading a missing file must throw BitmapError with the message kStreamReadError; ADD_FAILURE
    // catches the case where it returns instead.
    image::LoadDibFile((dir_ / "missing.bmp").string());
    ADD_FAILURE() << "no error raised";
  } catch (const BitmapError& e) {
    EXPECT_STREQ(e.what(), image::kStreamReadError);
  }
  // Saving into a folder that does not exist reports false rather than throwing.
  EXPECT_FALSE(image::SaveDibFile(Dib::Create(1, 1), (dir_ / "no-such-folder" / "x.bmp").string()));
}

}  // namespace
