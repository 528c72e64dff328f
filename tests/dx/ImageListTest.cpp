// Picture lists: name lookup, pattern geometry, loading BMP bytes and files, colour table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dx/ImageList.h"
#include "tests/support/TempFolder.h"

namespace dx {
namespace {

// Appends v least significant byte first, as the BMP headers store it: 0x12345678 becomes 78 56 34
// 12.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A bottom-up BMP: 24 bits, or 8 bits with the given palette (pixels are then indices).
std::vector<uint8_t> Bmp(int w, int h, const std::vector<uint32_t>& px, int bits = 24,
                         const std::vector<uint32_t>& palette = {}) {
  // Each BMP row is padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, rounded to
  // 12; 2 pixels at 8 bits take 2, rounded to 4.
  const int stride = bits == 24 ? (w * 3 + 3) / 4 * 4 : (w + 3) / 4 * 4;
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
  // palette entry, so three entries give 66.
  const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
  std::vector<uint8_t> b{'B', 'M'};
  // File size field: the header offset plus stride times height.
  Put32(b, offset + uint32_t(stride * h));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, uint16_t(bits));
  Put32(b, 0);
  Put32(b, uint32_t(stride * h));
  Put32(b, 2835);
  Put32(b, 2835);
  // Colours used: the palette's entry count, 0 for 24-bit pictures.
  Put32(b, uint32_t(palette.size()));
  Put32(b, 0);
  for (uint32_t c : palette) Put32(b, c);
  // A positive height means bottom-up storage, so the top row of the row-major px is written last.
  for (int y = h - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * w + x];
      // A 24-bit pixel is stored blue, green, red, low byte first: 0x123456 goes out as 56 34 12.
      if (bits == 24) {
        b.push_back(uint8_t(p));
        b.push_back(uint8_t(p >> 8));
        b.push_back(uint8_t(p >> 16));
      } else {
        b.push_back(uint8_t(p));
      }
    }
    while (b.size() - start < size_t(stride)) b.push_back(0);
  }
  return b;
}

TEST(DxImageListTest, NamesIgnoreAsciiCaseOnly) {
  TDXImageList list;
  list.Add().Name = "Star";
  list.Add().Name = "MyTankUp";
  list.Add().Name = "snow2";
  list.Add().Name = "胜利";
  // Only ASCII letters fold, so the Chinese name matches only byte for byte; a prefix such as
  // "MyTank" and the empty name both give -1.
  struct Case { const char* ask; int index; } cases[] = {
      {"MyTankUP", 1}, {"mytankup", 1}, {"Snow2", 2}, {"STAR", 0}, {"胜利", 3}, {"失败", -1},
      {"MyTank", -1}, {"", -1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.ask);
    EXPECT_EQ(list.IndexOfName(c.ask), c.index);
    EXPECT_EQ(list.FindPicture(c.ask), c.index < 0 ? nullptr : list.PictureAt(c.index));
  }
  EXPECT_EQ(list.PictureAt(4), nullptr);
  EXPECT_EQ(list.PictureAt(-1), nullptr);
  // Deleting shifts the later items down: snow2 moves from index 2 to 1.
  list.Delete(0);
  EXPECT_EQ(list.IndexOfName("snow2"), 1);
  list.Delete(7);  // out of range: nothing
  EXPECT_EQ(list.Count(), 3);
}

TEST(DxImageListTest, PatternGeometry) {
  struct Case {
    const char* name;
    int w, h, pw, ph;
    // total is (w / pw) * (h / ph) with integer division, so 100 / 32 drops the remainder to 3; a
    // pattern size of 0 uses the whole picture as one pattern; a pattern larger than the picture
    // gives 0 patterns while Width and Height still report the pattern size.
    int width, height, total;
  } cases[] = {
      {"row of five", 160, 32, 32, 32, 32, 32, 5},
      {"column of four", 16, 64, 16, 16, 16, 16, 4},
      {"whole picture", 26, 24, 0, 0, 26, 24, 1},
      {"remainder dropped", 100, 32, 32, 32, 32, 32, 3},
      {"pattern larger than picture", 800, 600, 1024, 768, 1024, 768, 0},
      {"grid row by row", 64, 64, 32, 32, 32, 32, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDXImageList list;
    TPictureCollectionItem& item =
        list.AddFromPixels("x", c.w, c.h, c.pw, c.ph, true, 0, std::vector<uint32_t>(size_t(c.w) * c.h));
    EXPECT_EQ(item.Width(), c.width);
    EXPECT_EQ(item.Height(), c.height);
    EXPECT_EQ(item.PatternTotal(), c.total);
  }
  TDXImageList list;
  // An item with no picture loaded reports zero size and no patterns.
  TPictureCollectionItem& empty = list.Add();
  EXPECT_EQ(empty.PatternTotal(), 0);
  EXPECT_EQ(empty.Width(), 0);
  TDirectDrawSurface s(8, 8);
  empty.DrawPattern(s, 0, 0, 0);  // no picture: nothing, no failure
  empty.DrawRotated(s, 0, 0, 8, 8, 0, 0.5, 0.5, 10);
}

TEST(DxImageListTest, PixelBufferKeepsColoursAndTransparentColour) {
  TDXImageList list;
  std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  TPictureCollectionItem& item = list.AddFromPixels("EnemyBoss", 2, 2, 0, 0, true, 0xFFFFFF, px);
  EXPECT_EQ(item.TransparentColor, clWhite);
  // PicturePixel(x, y) reads px[y * w + x], so (1, 0) is px[1] and (0, 1) is px[2].
  EXPECT_EQ(item.PicturePixel(1, 0), 0x00FF00u);
  EXPECT_EQ(item.PicturePixel(0, 1), 0x0000FFu);
  TDirectDrawSurface s(4, 4);
  s.Fill(clRed);
  item.DrawPattern(s, 0, 0, 0);
  // Pixel (1, 1) is white, the transparent colour, so it is not drawn.
  EXPECT_EQ(s.PixelRGB(1, 1), 0xFF0000u);  // white left out: the red background shows
  EXPECT_EQ(s.PixelRGB(0, 1), 0x0000FFu);
  TPictureCollectionItem& navy = list.AddFromPixels("Back0", 1, 1, 0, 0, true, 0x000080, {0x000080});
  EXPECT_EQ(navy.TransparentColor, clNavy);
}

TEST(DxImageListTest, LoadsBmpBytesAndFiles) {
  std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0, 0xFFFFFF};
  TDXImageList list;
  TPictureCollectionItem& item = list.Add();
  // Both temporaries from Bmp live until the statement ends, so the data pointer stays valid
  // during the load.
  item.LoadFromBmpBytes(Bmp(3, 2, px).data(), Bmp(3, 2, px).size());
  ASSERT_EQ(item.PictureWidth(), 3);
  ASSERT_EQ(item.PictureHeight(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item.PicturePixel(i % 3, i / 3), px[i]) << i;

  const std::vector<uint32_t> palette = {0x000000, 0x00FF00, 0x8000FF};
  TPictureCollectionItem& pal = list.Add();
  // In the 8-bit picture the pixels are palette indices, so pixel (0, 0) with index 2 reads back
  // as palette[2], 0x8000FF.
  auto bytes = Bmp(2, 1, {2, 1}, 8, palette);
  pal.LoadFromBmpBytes(bytes.data(), bytes.size());
  EXPECT_EQ(pal.PicturePixel(0, 0), 0x8000FFu);
  EXPECT_EQ(pal.PicturePalette().size(), 3u);
  list.BuildColorTable();
  EXPECT_EQ(list.ColorTable[15], 0xFFFFFFu);  // the 16 system colours come first
  // The paletted picture's entries follow the 16 system colours, so its index 2 lands at 18.
  EXPECT_EQ(list.ColorTable[16 + 2], 0x8000FFu);

  const testsupport::TempFolder dir;
  const std::string path = dir / "dx-load.bmp";
  {
    auto b = Bmp(3, 2, px);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  TPictureCollectionItem& file = list.Add();
  file.LoadFromFile(path);
  // Pixel (2, 1) is px[5], white.
  EXPECT_EQ(file.PicturePixel(2, 1), 0xFFFFFFu);
}

TEST(DxImageListTest, BadPicturesRaiseAndKeepTheOldPicture) {
  TDXImageList list;
  TPictureCollectionItem& item = list.AddFromPixels("x", 2, 2, 0, 0, true, 0, std::vector<uint32_t>(4, 0xFF0000));
  const uint8_t junk[] = {'B', 'M', 1, 2, 3};
  EXPECT_THROW(item.LoadFromBmpBytes(junk, sizeof junk), DXError);
  EXPECT_THROW(item.LoadFromBmpBytes(nullptr, 0), DXError);
  // A missing file also raises, including one whose name is not ASCII.
  EXPECT_THROW(item.LoadFromFile("/nonexistent/背景1.BMP"), DXError);
  // None of the three failed loads replaced the 2x2 red picture.
  EXPECT_EQ(item.PictureWidth(), 2);
  EXPECT_EQ(item.PicturePixel(0, 0), 0xFF0000u);
}

}  // namespace
}  // namespace dx
