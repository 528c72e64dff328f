// The painter: clipping, coverage, compositing and the colour-key safety of flattening.
#include <gtest/gtest.h>

#include "game/builtin/Paint.h"

namespace {

using paint::BufferKind;
using paint::Canvas;

constexpr uint32_t kBg = 0x102030, kInk = 0xC08040;

struct Buffer {
  int W, H;
  std::vector<uint32_t> Px;
  Buffer(int w, int h, uint32_t fill) : W(w), H(h), Px(size_t(w) * h, fill) {}
  uint32_t At(int x, int y) const { return Px[size_t(y) * W + x]; }
  int CountNot(uint32_t c) const {
    int n = 0;
    for (uint32_t p : Px) n += p != c;
    return n;
  }
};

TEST(Paint, FillRectIsClippedToBufferClipAndOrigin) {
  struct Case {
    const char* What;
    int OriginX, OriginY;
    int ClipX, ClipY, ClipW, ClipH;  // ClipW < 0: no clip
    int X, Y, W, H;
    int X0, Y0, X1, Y1;  // expected painted box [X0, X1) x [Y0, Y1), empty when X0 == X1
  };
  const Case cases[] = {
      {"inside", 0, 0, 0, 0, -1, 0, 2, 3, 4, 2, 2, 3, 6, 5},
      {"over the top-left corner", 0, 0, 0, 0, -1, 0, -3, -2, 5, 4, 0, 0, 2, 2},
      {"over the bottom-right corner", 0, 0, 0, 0, -1, 0, 8, 6, 10, 10, 8, 6, 10, 8},
      {"wholly outside", 0, 0, 0, 0, -1, 0, 11, 2, 3, 3, 0, 0, 0, 0},
      {"negative size", 0, 0, 0, 0, -1, 0, 4, 4, -2, 3, 0, 0, 0, 0},
      {"shifted by the origin", 3, 2, 0, 0, -1, 0, 0, 0, 2, 2, 3, 2, 5, 4},
      {"cut by the clip", 0, 0, 4, 3, 3, 2, 0, 0, 10, 8, 4, 3, 7, 5},
      {"clip larger than the buffer", 0, 0, -5, -5, 50, 50, 0, 0, 10, 8, 0, 0, 10, 8},
  };
  for (const Case& c : cases) {
    Buffer b(10, 8, kBg);
    Canvas cv(b.Px.data(), b.W, b.H);
    cv.SetOrigin(c.OriginX, c.OriginY);
    if (c.ClipW >= 0) cv.SetClip(c.ClipX, c.ClipY, c.ClipW, c.ClipH);
    cv.FillRect(c.X, c.Y, c.W, c.H, kInk);
    for (int y = 0; y < b.H; ++y)
      for (int x = 0; x < b.W; ++x) {
        bool in = x >= c.X0 && x < c.X1 && y >= c.Y0 && y < c.Y1;
        ASSERT_EQ(b.At(x, y), in ? kInk : kBg) << c.What << " at " << x << "," << y;
      }
  }
}

TEST(Paint, ShapesCoverTheirAreaAndBlendOnlyAtEdges) {
  Buffer b(32, 32, kBg);
  Canvas cv(b.Px.data(), b.W, b.H);
  cv.FillCircle(16, 16, 8, kInk);
  EXPECT_EQ(b.At(16, 16), kInk);
  EXPECT_EQ(b.At(9, 16), kInk);                 // centre 9.5: 6.5 from the middle
  EXPECT_EQ(b.At(16, 6), kBg);                   // beyond the radius
  EXPECT_EQ(b.At(5, 5), kBg);
  uint32_t edge = b.At(16 + 5, 16 + 5);          // about on the rim: a mix of both
  EXPECT_NE(edge, kInk);
  EXPECT_NE(edge, kBg);

  // A pixel-aligned polygon fills exactly its pixels, with no bleeding.
  Buffer q(12, 12, kBg);
  Canvas qc(q.Px.data(), q.W, q.H);
  qc.FillPolygon({{2, 3}, {9, 3}, {9, 8}, {2, 8}}, kInk);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(q.At(x, y), (x >= 2 && x < 9 && y >= 3 && y < 8) ? kInk : kBg) << x << "," << y;

  // A horizontal line through pixel centres is one row thick and has round ends inside its length.
  Buffer l(16, 5, kBg);
  Canvas lc(l.Px.data(), l.W, l.H);
  lc.Line(3.5, 2.5, 12.5, 2.5, kInk, 1);
  for (int x = 3; x <= 12; ++x) EXPECT_EQ(l.At(x, 2), kInk) << x;
  EXPECT_EQ(l.At(8, 1), kBg);
  EXPECT_EQ(l.At(8, 3), kBg);
  EXPECT_EQ(l.At(1, 2), kBg);
}

TEST(Paint, ArgbPaintingCompositesOverTransparency) {
  Buffer b(4, 1, 0);
  Canvas cv(b.Px.data(), b.W, b.H, BufferKind::Argb);
  cv.Plot(0, 0, kInk, 255);
  cv.Plot(1, 0, kInk, 128);
  cv.Plot(2, 0, kInk, 128);
  cv.Plot(2, 0, 0x000000, 128);
  EXPECT_EQ(b.At(0, 0), 0xFF000000u | kInk);
  EXPECT_EQ(b.At(1, 0), 0x80000000u | kInk);  // straight colour, half alpha
  EXPECT_EQ(b.At(3, 0), 0u);                   // untouched stays transparent
  EXPECT_GT(b.At(2, 0) >> 24, 0x80u);          // two half layers are more opaque than one
  EXPECT_LT(paint::Red(b.At(2, 0)), paint::Red(kInk));
  // Noise and shading leave transparent pixels alone.
  cv.Noise(0, 0, 4, 1, 30, 7);
  cv.Shade(0, 0, 4, 1, 0.5);
  EXPECT_EQ(b.At(3, 0), 0u);
}

TEST(Paint, FlattenNeverLetsArtFallOntoTheKey) {
  struct Case {
    uint32_t Key;
    uint32_t Art;
    bool Moves;  // the art colour equals the key in 8-bit or 5-6-5 form
  };
  const Case cases[] = {
      {0x000000, 0x000000, true},  {0x000000, 0x030303, true},  {0x000000, 0x080408, false},
      {0xFFFFFF, 0xFFFFFF, true},  {0xFFFFFF, 0xFCFDFC, true},  {0xFFFFFF, 0xF0F0F0, false},
      {0xFF0000, 0xFF0000, true},  {0xFF0000, 0xF90201, true},  {0xFF0000, 0xFF8000, false},
      {0x000080, 0x000080, true},  {0x000080, 0x020184, true},  {0x000080, 0x000070, false},
  };
  auto to565 = [](uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); };
  for (const Case& c : cases) {
    std::vector<uint32_t> px = {0xFF000000u | c.Art, 0x40000000u | c.Art, 0};
    paint::Flatten(px, c.Key);
    EXPECT_EQ(px[1], c.Key);  // mostly transparent: keyed out
    EXPECT_EQ(px[2], c.Key);
    EXPECT_NE(to565(px[0]), to565(c.Key)) << std::hex << c.Art << " on key " << c.Key;
    if (!c.Moves) {
      EXPECT_EQ(px[0], c.Art) << std::hex << c.Art;
    }
    // A moved colour stays close to what was painted.
    int d = std::abs(paint::Red(px[0]) - paint::Red(c.Art)) + std::abs(paint::Green(px[0]) - paint::Green(c.Art)) +
            std::abs(paint::Blue(px[0]) - paint::Blue(c.Art));
    EXPECT_LE(d, 8) << std::hex << c.Art;
  }
}

TEST(Paint, ValueNoiseTilesOverItsPeriod) {
  for (double y : {0.0, 5.5, 17.25})
    for (double x : {0.0, 3.0, 11.75}) {
      double a = paint::ValueNoise(x, y, 4, 9, 6);
      EXPECT_NEAR(a, paint::ValueNoise(x + 24, y, 4, 9, 6), 1e-12);
      EXPECT_NEAR(a, paint::ValueNoise(x, y + 24, 4, 9, 6), 1e-12);
      EXPECT_GE(a, 0.0);
      EXPECT_LE(a, 1.0);
    }
}

}  // namespace
