// Pixels on the headless back surface: colour key, clipping, scaling, turning, blending,
// rectangles, text, sprite and background drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dx/DXDraw.h"
#include "platform/dx/Headless.h"
#include "platform/dx/ImageList.h"
#include "platform/dx/Sprite.h"
#include "platform/dx/Surface.h"
#include "tests/support/ShadowedText.h"
#include "tests/support/TempFolder.h"

namespace dx {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0, kYellow = 0xFFFF00;

// Saves a frame for review when ORDRAKE_PNG_DIR is set.
void Keep(const TDirectDrawSurface& s, const std::string& name) {
  if (const std::string look = testsupport::LookPath("dx-" + name + ".png"); !look.empty()) s.SaveToFile(look);
}

class DxCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    draw.OpenDisplay();
    draw.FillSurface(RGBToColor(kBlue));
  }
  // A w x h picture of one colour with given pixels set; black is its transparent colour.
  TPictureCollectionItem& Picture(int w, int h, uint32_t fill,
                                  std::vector<std::pair<std::pair<int, int>, uint32_t>> dots = {},
                                  int pw = 0, int ph = 0) {
    std::vector<uint32_t> px(size_t(w) * h, fill);
    for (auto& [p, c] : dots) px[size_t(p.second) * w + p.first] = c;
    TPictureCollectionItem& item = list.AddFromPixels("p", w, h, pw, ph, true, kBlack, px);
    item.Restore();
    return item;
  }
  uint32_t At(int x, int y) { return draw.Surface().PixelRGB(x, y); }

  HeadlessBackend backend;
  TDXDraw draw{backend};
  TDXImageList list{&draw};
};

TEST(DxColorTest, BgrValuesConvertExactly) {
  struct Case { TColor bgr; uint32_t rgb; } cases[] = {
      {clRed, 0xFF0000}, {clNavy, 0x000080}, {clSilver, 0xC0C0C0}, {clYellow, 0xFFFF00},
      {0x00123456, 0x563412}, {RGBColor(1, 2, 3), 0x010203}};
  for (auto& c : cases) {
    EXPECT_EQ(ColorToRGB(c.bgr), c.rgb);
    EXPECT_EQ(RGBToColor(c.rgb), c.bgr);
  }
  // Through the 16-bit surface: primaries and black/white survive exactly.
  for (uint32_t rgb : {kRed, kGreen, kBlue, kWhite, kBlack, kYellow})
    EXPECT_EQ(RGB565ToRGB(ColorTo565(RGBToColor(rgb))), rgb);
}

TEST_F(DxCanvasTest, PatternLeavesOutTheColourKeyAndClips) {
  // 4 x 2 patterns of 2 x 2 in one row: pattern 1 is red with a black (transparent) corner.
  TPictureCollectionItem& item =
      Picture(4, 2, kGreen, {{{2, 0}, kBlack}, {{3, 0}, kRed}, {{2, 1}, kRed}, {{3, 1}, kRed}}, 2, 2);
  ASSERT_EQ(item.PatternTotal(), 2);
  item.DrawPattern(draw.Surface(), 10, 10, 1);
  EXPECT_EQ(At(10, 10), kBlue);  // key left out
  EXPECT_EQ(At(11, 10), kRed);
  EXPECT_EQ(At(11, 11), kRed);
  EXPECT_EQ(At(12, 10), kBlue);  // one pattern only
  item.DrawPattern(draw.Surface(), -1, -1, 0);
  EXPECT_EQ(At(0, 0), kGreen);
  item.DrawPattern(draw.Surface(), 1023, 767, 0);
  EXPECT_EQ(At(1023, 767), kGreen);
  for (int bad : {-1, 2, 99}) item.DrawPattern(draw.Surface(), 100, 100, bad);
  EXPECT_EQ(At(100, 100), kBlue);
  item.Transparent = false;
  item.Restore();
  item.DrawPattern(draw.Surface(), 20, 20, 1);
  EXPECT_EQ(At(20, 20), kBlack);  // opaque now
}

TEST_F(DxCanvasTest, ItemsOfAnOpenDisplayDrawOnlyAfterRestore) {
  std::vector<uint32_t> px(4, kRed);
  TPictureCollectionItem& item = list.AddFromPixels("late", 2, 2, 0, 0, true, kBlack, px);
  item.DrawPattern(draw.Surface(), 0, 0, 0);
  EXPECT_EQ(At(0, 0), kBlue);
  draw.OpenDisplay();  // re-opening rebuilds every attached list
  draw.FillSurface(RGBToColor(kBlue));
  item.DrawPattern(draw.Surface(), 0, 0, 0);
  EXPECT_EQ(At(0, 0), kRed);
}

TEST_F(DxCanvasTest, ScaledPatternFillsItsRectangle) {
  TPictureCollectionItem& item = Picture(2, 2, kGreen, {{{1, 1}, kRed}, {{0, 1}, kBlack}});
  item.DrawScaled(draw.Surface(), Rect(10, 10, 18, 18), 0);  // 4x
  EXPECT_EQ(At(10, 10), kGreen);
  EXPECT_EQ(At(13, 13), kGreen);
  EXPECT_EQ(At(14, 14), kRed);
  EXPECT_EQ(At(17, 17), kRed);
  EXPECT_EQ(At(10, 15), kBlue);  // transparent quarter
  EXPECT_EQ(At(18, 18), kBlue);  // right column and bottom row excluded
  item.DrawScaled(draw.Surface(), Rect(30, 30, 20, 40), 0);  // inverted: nothing
  EXPECT_EQ(At(25, 35), kBlue);
}

TEST_F(DxCanvasTest, RotationIsCounterClockwiseByQuarterTurns) {
  // Red marker at the top-left pixel of a 4x4 green picture; pivot at the centre placed at
  // (100, 100), so the picture covers 98..101.
  TPictureCollectionItem& item = Picture(4, 4, kGreen, {{{0, 0}, kRed}, {{3, 3}, kBlack}});
  struct Case { int angle; int rx, ry; int kx, ky; } cases[] = {
      {0, 98, 98, 101, 101}, {64, 98, 101, 101, 98}, {128, 101, 101, 98, 98},
      {192, 101, 98, 98, 101}, {256, 98, 98, 101, 101}, {-64, 101, 98, 98, 101}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.angle);
    draw.FillSurface(RGBToColor(kBlue));
    item.DrawRotated(draw.Surface(), 100, 100, 4, 4, 0, 0.5, 0.5, c.angle);
    EXPECT_EQ(At(c.rx, c.ry), kRed);
    EXPECT_EQ(At(c.kx, c.ky), kBlue);  // the key pixel, turned with it
    int green = 0;
    for (int y = 96; y < 104; ++y)
      for (int x = 96; x < 104; ++x) green += At(x, y) == kGreen;
    EXPECT_EQ(green, 14);  // the 16 pixels land on 16 places, none lost or doubled
  }
}

TEST_F(DxCanvasTest, RotationScalesAndPlacesThePivot) {
  TPictureCollectionItem& item = Picture(2, 2, kGreen, {{{0, 0}, kRed}});
  // Scaled to 8x8 with the pivot at the top-left corner, placed at (50, 50).
  item.DrawRotated(draw.Surface(), 50, 50, 8, 8, 0, 0, 0, 0);
  EXPECT_EQ(At(50, 50), kRed);
  EXPECT_EQ(At(53, 53), kRed);
  EXPECT_EQ(At(54, 54), kGreen);
  EXPECT_EQ(At(57, 57), kGreen);
  EXPECT_EQ(At(58, 58), kBlue);
  EXPECT_EQ(At(49, 49), kBlue);
  // Clipped at the surface edge without harm.
  item.DrawRotated(draw.Surface(), 0, 0, 64, 64, 0, 0.5, 0.5, 32);
  item.DrawRotated(draw.Surface(), 1024, 768, 64, 64, 0, 0.5, 0.5, 200);
  item.DrawRotated(draw.Surface(), 10, 10, 0, 5, 0, 0.5, 0.5, 0);  // zero size: nothing
}

TEST_F(DxCanvasTest, BlendAlphaZeroDrawsNothingAndFullIsOpaque) {
  TPictureCollectionItem& item = Picture(4, 4, kRed);
  struct Case { int alpha; uint32_t want; } cases[] = {{0, kBlue}, {255, kRed}};
  for (auto& c : cases) {
    draw.FillSurface(RGBToColor(kBlue));
    item.DrawRotatedBlend(draw.Surface(), 100, 100, 4, 4, 0, 0.5, 0.5, 0, c.alpha);
    EXPECT_EQ(At(99, 99), c.want);
  }
  draw.FillSurface(RGBToColor(kBlue));
  item.DrawRotatedBlend(draw.Surface(), 100, 100, 4, 4, 0, 0.5, 0.5, 0, 128);
  const uint32_t half = At(99, 99);
  EXPECT_NEAR(int(half >> 16), 128, 8);
  EXPECT_NEAR(int(half & 0xFF), 127, 8);
  EXPECT_EQ((half >> 8) & 0xFF, 0u);
}

TEST_F(DxCanvasTest, FilledRectanglesExcludeRightColumnAndBottomRow) {
  TCanvas& c = draw.SurfaceCanvas();
  c.Brush.Color = clRed;
  c.FillRect(Rect(10, 10, 20, 20));
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(19, 19), kRed);
  EXPECT_EQ(At(20, 19), kBlue);
  EXPECT_EQ(At(19, 20), kBlue);
  EXPECT_EQ(At(9, 10), kBlue);
  c.Brush.Color = clWhite;
  c.FillRect(Rect(40, 40, 30, 50));  // inverted
  c.FillRect(Rect(40, 40, 41, 40));  // empty
  EXPECT_EQ(At(35, 45), kBlue);
  EXPECT_EQ(At(40, 40), kBlue);
  c.FillRect(Rect(-10, -10, 2, 2));  // clipped
  EXPECT_EQ(At(0, 0), kWhite);
  EXPECT_EQ(At(2, 2), kBlue);
  draw.ReleaseCanvas();
}

TEST_F(DxCanvasTest, OutlinedRectangleWithPenWidths) {
  TCanvas& c = draw.SurfaceCanvas();
  c.Brush.Style = bsClear;
  c.Pen.Color = clWhite;
  c.Pen.Width = 1;
  c.Rectangle(10, 10, 20, 20);
  EXPECT_EQ(At(10, 10), kWhite);
  EXPECT_EQ(At(19, 15), kWhite);
  EXPECT_EQ(At(15, 19), kWhite);
  EXPECT_EQ(At(20, 15), kBlue);
  EXPECT_EQ(At(15, 15), kBlue);  // inside not filled
  c.Pen.Width = 8;
  c.Rectangle(100, 100, 200, 150);
  // Centred on the edge pixels: 4 outside, 4 inside.
  EXPECT_EQ(At(96, 120), kWhite);
  EXPECT_EQ(At(95, 120), kBlue);
  EXPECT_EQ(At(103, 120), kWhite);
  EXPECT_EQ(At(104, 120), kBlue);
  EXPECT_EQ(At(150, 125), kBlue);
  c.Brush.Style = bsSolid;
  c.Brush.Color = clRed;
  c.Pen.Width = 1;
  c.Rectangle(300, 300, 310, 310);
  EXPECT_EQ(At(305, 305), kRed);
  EXPECT_EQ(At(300, 305), ColorToRGB(c.Pen.Color));
  Keep(draw.Surface(), "rectangles");
}

TEST_F(DxCanvasTest, TextIsDrawnInItsColourInsideItsBox) {
  TCanvas& c = draw.SurfaceCanvas();
  c.Brush.Style = bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  c.Font.Color = clYellow;
  const std::string text = "敌方坦克数：20";
  const int tw = c.TextWidth(text), th = c.TextHeight(text);
  ASSERT_GT(tw, 0);
  EXPECT_GE(th, 14);
  EXPECT_LE(th, 22);
  c.TextOut(50, 60, text);
  int yellow = 0, outside = 0, other = 0;
  int inkTop = 9999, inkBottom = -1;
  for (int y = 40; y < 100; ++y)
    for (int x = 30; x < 50 + tw + 20; ++x) {
      const uint32_t p = At(x, y);
      const bool in = x >= 50 && x < 50 + tw && y >= 60 && y < 60 + th;
      if (p == kYellow) ++yellow;
      if (!in && p != kBlue) ++outside;
      if (in && p != kBlue && p != kYellow) ++other;
      if (p != kBlue) inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
    }
  EXPECT_GT(yellow, 20);
  EXPECT_EQ(outside, 0);
  // 12 pt at 96 DPI is a 16-pixel em: the ink of a CJK line is about that tall.
  EXPECT_GE(inkBottom - inkTop + 1, 12);
  EXPECT_LE(inkBottom - inkTop + 1, 17);
  // A bigger size is wider in proportion.
  c.Font.Size = 24;
  EXPECT_NEAR(c.TextWidth(text), 2 * tw, 4);
  // Hollow and filled stars are two different glyphs (the font has them).
  c.Font.Size = 12;
  c.Font.Color = clWhite;
  draw.FillSurface(clBlack);
  c.TextOut(0, 0, "☆");
  c.TextOut(40, 0, "★");
  int hollow = 0, filled = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      hollow += At(x, y) != kBlack;
      filled += At(40 + x, y) != kBlack;
    }
  EXPECT_GT(hollow, 10);
  EXPECT_GT(filled, hollow + 10);
  draw.ReleaseCanvas();
}

TEST_F(DxCanvasTest, SolidBrushTextFillsItsBox) {
  TCanvas& c = draw.SurfaceCanvas();
  c.Brush.Style = bsSolid;
  c.Brush.Color = clRed;
  c.Font.Color = clWhite;
  const int tw = c.TextWidth("A"), th = c.TextHeight("A");
  c.TextOut(10, 10, "A");
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(10 + tw - 1, 10 + th - 1), kRed);
  EXPECT_EQ(At(10 + tw, 10), kBlue);
  draw.ReleaseCanvas();
}

TEST_F(DxCanvasTest, ImageSpriteIsCentredInItsBox) {
  TPictureCollectionItem& item = Picture(16, 8, kRed, {}, 8, 8);  // two 8x8 patterns
  item.Restore();
  TSpriteEngine engine(&draw);
  auto* s = new TImageSprite(&engine);
  s->SpriteImage = &item;
  s->BoxWidth = s->BoxHeight = 32;
  s->PosX = 10.9;  // truncated
  s->PosY = 10;
  engine.DrawAll();
  EXPECT_EQ(At(22, 22), kRed);
  EXPECT_EQ(At(29, 29), kRed);
  EXPECT_EQ(At(21, 22), kBlue);
  EXPECT_EQ(At(30, 22), kBlue);
  draw.FillSurface(RGBToColor(kBlue));
  s->FirstFrame = 2;  // past the picture: nothing
  engine.DrawAll();
  EXPECT_EQ(At(22, 22), kBlue);
  // Closed display: DrawAll does nothing.
  s->FirstFrame = 0;
  draw.Finalize();
  engine.DrawAll();
  EXPECT_EQ(At(22, 22), kBlue);
}

TEST_F(DxCanvasTest, TiledBackgroundStartsAtItsPositionAndCoversTheDisplay) {
  // 48x48: red left column, green elsewhere, black (key) bottom-right pixel.
  std::vector<std::pair<std::pair<int, int>, uint32_t>> dots;
  for (int y = 0; y < 48; ++y) dots.push_back({{0, y}, kRed});
  dots.push_back({{47, 47}, kBlack});
  TPictureCollectionItem& item = Picture(48, 48, kGreen, dots);
  TSpriteEngine engine(&draw);
  auto* b = new TBackgroundSprite(&engine);
  b->SpriteImage = &item;
  b->ResizeMap(1, 1);
  b->Tiled = true;
  b->PosX = 10;
  b->PosY = -5;
  engine.DrawAll();
  for (int x : {10, 58, 106, 1018}) EXPECT_EQ(At(x, 300), kRed) << x;
  EXPECT_EQ(At(11, 300), kGreen);
  EXPECT_EQ(At(9, 300), kGreen);  // the cell to the left reaches in
  EXPECT_EQ(At(9, 42), kBlue);    // its transparent corner (y 42 = -5 + 47)
  EXPECT_EQ(At(1023, 767), kGreen);
  Keep(draw.Surface(), "tiled");
  // Not tiled: one picture at the truncated position.
  draw.FillSurface(RGBToColor(kBlue));
  b->Tiled = false;
  b->PosX = 100.7;
  b->PosY = 200;
  engine.DrawAll();
  EXPECT_EQ(At(100, 200), kRed);
  EXPECT_EQ(At(147, 246), kGreen);
  EXPECT_EQ(At(148, 200), kBlue);
  EXPECT_EQ(At(99, 200), kBlue);
  EXPECT_EQ(b->GetBounds().Width(), 48);
}

TEST_F(DxCanvasTest, ShadowedTextAndTurnedPicturesCompose) {
  // A frame like the game's: status line with its shadow, a logo turned and faded, a ring of
  // turned tanks, on a ground the shadow shows on.
  const uint32_t ground = RGB565ToRGB(ColorTo565(RGBToColor(0x203050)));
  draw.FillSurface(RGBToColor(ground));
  std::vector<uint32_t> logo(size_t(160) * 48, 0xC04000);
  for (int y = 8; y < 40; ++y)
    for (int x = 8; x < 152; ++x) logo[size_t(y) * 160 + x] = (x / 8 + y / 8) % 2 ? 0xFFD000 : 0x2060FF;
  TPictureCollectionItem& item = list.AddFromPixels("Logo", 160, 48, 0, 0, true, 0, logo);
  std::vector<uint32_t> tank(size_t(32) * 32, 0);
  for (int y = 4; y < 28; ++y)
    for (int x = 6; x < 26; ++x) tank[size_t(y) * 32 + x] = (x < 10 || x > 21) ? 0x404040 : 0x30A030;
  for (int y = 0; y < 16; ++y) tank[size_t(y) * 32 + 15] = tank[size_t(y) * 32 + 16] = 0xE0E0E0;
  TPictureCollectionItem& t = list.AddFromPixels("Tank", 32, 32, 0, 0, true, 0, tank);
  item.Restore();
  t.Restore();
  item.DrawRotatedBlend(draw.Surface(), 512, 384, 160, 48, 0, 0.5, 0.5, 20, 255);
  item.DrawRotatedBlend(draw.Surface(), 512, 90, 320, 96, 0, 0.5, 0.5, 0, 128);
  for (int a = 0; a < 256; a += 32)
    t.DrawRotated(draw.Surface(), 512 + int(220 * TableCos(a)), 384 - int(220 * TableSin(a)), 32, 32, 0,
                  0.5, 0.5, a);
  TCanvas& c = draw.SurfaceCanvas();
  c.Brush.Style = bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  const std::string status = "   Alt+F4：退出  敌方坦克数：20 (关卡：1) ☆★";
  c.Font.Color = clBlack;
  c.TextOut(4, 4, status);
  c.Font.Color = clYellow;
  c.TextOut(3, 3, status);
  c.Font.Size = 16;
  c.Font.Color = clWhite;
  c.TextOut(300, 600, "Player1得分=1200  级别=新兵");
  draw.ReleaseCanvas();
  Keep(draw.Surface(), "scene");
  // The barrel (pointing up in the picture) of the tank turned by a quarter turn points left.
  const int bx = 512 + int(220 * TableCos(64)), by = 384 - int(220 * TableSin(64));
  EXPECT_EQ(At(bx - 10, by), RGB565ToRGB(ColorTo565(RGBToColor(0xE0E0E0))));
  EXPECT_EQ(At(bx + 10, by), RGB565ToRGB(ColorTo565(RGBToColor(0x30A030))));
  EXPECT_EQ(At(bx + 17, by), ground);
  EXPECT_EQ(dxtest::ShadowedTextMismatch(draw.Surface(), 3, 3, status, 12), "");
}

TEST_F(DxCanvasTest, FrameSavesAsPngAndBmp) {
  const testsupport::TempFolder dir;
  EXPECT_TRUE(draw.Surface().SaveToFile(dir / "dx-frame.png"));
  EXPECT_TRUE(draw.Surface().SaveToFile(dir / "dx-frame.bmp"));
  TDXImageList plain;
  TPictureCollectionItem& back = plain.Add();
  back.LoadFromFile(dir / "dx-frame.bmp");
  EXPECT_EQ(back.PictureWidth(), 1024);
  EXPECT_EQ(back.PicturePixel(5, 5), kBlue);
}

}  // namespace
}  // namespace dx
