// The writer: the tile layout byte for byte, and for every format the reader takes a bitmap
// written and read back has the same pixels, the same format and the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Dib.h"
#include "tests/support/TempFolder.h"

namespace {

using image::BitmapError;
using image::Dib;
using image::ReadDib;

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8); }

TEST(DibWriter, NewTileIsThe4150ByteLayout) {
  Dib tile = Dib::Create(32, 32);
  tile.SetPixelRGB(0, 31, 0x123456);  // bottom-left: the first stored pixel
  tile.SetPixelRGB(31, 0, 0xABCDEF);  // top-right: the last stored pixel
  const std::vector<uint8_t> b = tile.Write();
  ASSERT_EQ(b.size(), 4150u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  const std::vector<std::pair<size_t, uint32_t>> fields32 = {
      {2, 4150}, {6, 0}, {10, 54}, {14, 40}, {18, 32}, {22, 32}, {30, 0},
      {34, 4096}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (auto [at, value] : fields32) EXPECT_EQ(U32At(b, at), value) << "offset " << at;
  EXPECT_EQ(U16At(b, 26), 1u);
  EXPECT_EQ(U16At(b, 28), 32u);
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
    const std::vector<uint8_t> b = Dib::Create(32, 32, c.bits).Write();
    EXPECT_EQ(b.size(), c.fileSize);
    EXPECT_EQ(U32At(b, 2), c.fileSize);
    EXPECT_EQ(U32At(b, 10), c.pixelOffset);
    EXPECT_EQ(U32At(b, 34), c.fileSize - c.pixelOffset);
  }
}

// A format under test: a new bitmap changed into the layout, and colours it holds exactly.
struct Format {
  std::string name;
  std::function<Dib()> make;
  std::vector<uint32_t> colours;
};

Dib WithHeader(Dib d, uint32_t headerSize) {
  d.headerSize_ = headerSize;
  d.headerExtra_.assign(headerSize - 40, 0);
  for (size_t i = 16; i < d.headerExtra_.size(); ++i) d.headerExtra_[i] = uint8_t(i * 7);  // colour space etc.
  return d;
}

std::vector<Format> Formats() {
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
                              d.masks_[0] = d.masks_[1] = d.masks_[2] = 0; return d; },
       {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
      {"24-bit", [] { return Dib::Create(3, 5, 24); }, full},
      {"24-bit top-down", [] { auto d = Dib::Create(3, 5, 24); d.topDown_ = true; return d; }, full},
      {"32-bit", [] { return Dib::Create(32, 32); }, full},
      {"32-bit bit fields, blue high", [] { auto d = Dib::Create(2, 2, 32); d.compression_ = 3; d.hasMasks_ = true;
                                             d.masks_[0] = 0xFF; d.masks_[1] = 0xFF00; d.masks_[2] = 0xFF0000; return d; },
       full},
      {"32-bit with resolution and important colours", [] { auto d = Dib::Create(2, 2); d.xPelsPerMeter_ = 3780;
                                                             d.yPelsPerMeter_ = -1; d.clrImportant_ = 9; return d; },
       full},
      {"core 8-bit", [] { auto d = Dib::Create(3, 2, 8); d.headerSize_ = 12; return d; }, {0x000000, 0x7F7F7F, 0xFFFFFF}},
      {"core 24-bit", [] { auto d = Dib::Create(3, 2, 24); d.headerSize_ = 12; return d; }, full},
      {"52-byte header 16-bit", [] { return WithHeader(Dib::Create(3, 2, 16), 52); }, c565},
      {"56-byte header 32-bit with alpha", [] { auto d = WithHeader(Dib::Create(2, 2), 56); d.compression_ = 3;
                                                  d.hasMasks_ = true; d.masks_[0] = 0xFF0000; d.masks_[1] = 0xFF00;
                                                  d.masks_[2] = 0xFF; d.masks_[3] = 0xFF000000; return d; },
       full},
      {"108-byte header 24-bit", [] { return WithHeader(Dib::Create(2, 3, 24), 108); }, full},
      {"124-byte header 8-bit", [] { return WithHeader(Dib::Create(3, 3, 8), 124); }, {0x000000, 0x404040, 0xFFFFFF}},
  };
}

TEST(DibWriter, EachFormatReadsBackWithSamePixelsFormatAndBytes) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    Dib d = f.make();
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x) d.SetPixelRGB(x, y, f.colours[size_t(x * 3 + y * 5) % f.colours.size()]);
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x)
        ASSERT_EQ(d.PixelRGB(x, y), f.colours[size_t(x * 3 + y * 5) % f.colours.size()]) << x << "," << y;

    const std::vector<uint8_t> bytes = d.Write();
    size_t consumed = 0;
    const Dib back = ReadDib(bytes.data(), bytes.size(), &consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back.ToRGB(), d.ToRGB());
    EXPECT_EQ(back.BitCount(), d.BitCount());
    EXPECT_EQ(back.headerSize_, d.headerSize_);
    EXPECT_EQ(back.compression_, d.compression_);
    EXPECT_EQ(back.topDown_, d.topDown_);
    EXPECT_EQ(back.palette_, d.palette_);
    EXPECT_EQ(back.Write(), bytes);
  }
}

TEST(DibPixels, NearestColourAndBounds) {
  Dib grey = Dib::Create(2, 2, 8);
  grey.SetPixelRGB(0, 0, 0x203040);  // mean-ish grey 0x303030 is the nearest table entry
  EXPECT_EQ(grey.PixelRGB(0, 0), 0x303030u);
  Dib c565 = Dib::Create(1, 1, 16);
  c565.SetPixelRGB(0, 0, 0x7B7D7F);  // 5-6-5 rounds each channel to its nearest level
  EXPECT_EQ(c565.PixelRGB(0, 0), 0x7B7D7Bu);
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
  d.pixels_ = {0, 0, 0, 0x80};
  d.SetPixelRGB(0, 0, 0x123456);
  EXPECT_EQ(d.pixels_, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x80}));
}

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
  const std::string path = (dir_ / "图片.bmp").string();
  ASSERT_TRUE(image::SaveDibFile(d, path));
  EXPECT_EQ(image::LoadDibFile(path).Write(), d.Write());
}

TEST_F(DibFileTest, FailuresAreReported) {
  try {
    image::LoadDibFile((dir_ / "missing.bmp").string());
    ADD_FAILURE() << "no error raised";
  } catch (const BitmapError& e) {
    EXPECT_STREQ(e.what(), image::kStreamReadError);
  }
  EXPECT_FALSE(image::SaveDibFile(Dib::Create(1, 1), (dir_ / "no-such-folder" / "x.bmp").string()));
}

}  // namespace
