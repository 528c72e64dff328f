// The scene pictures and the level backgrounds, painted in code.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/builtin/Paint.h"
#include "platform/image/Dib.h"
#include "tools/demo/DemoContent.h"
#include "tools/demo/DemoText.h"

namespace demo {
namespace {

using paint::Canvas;
using paint::Rgb;
using paint::kPi;

// Every pixel starts as 0, black, which is also the transparent key of the colour-keyed pictures.
Picture Blank(int w, int h) { return Picture{w, h, std::vector<uint32_t>(size_t(w) * h, 0)}; }

// Opaque pictures: every pixel visible after the 16-bit conversion.
void MakeOpaque(Picture& p) {
  // KeepVisibleIn565 is applied to every pixel, black included, so no pixel of an opaque picture
  // can come out as the transparent key after the 5-6-5 conversion.
  for (uint32_t& px : p.Pixels) px = KeepVisibleIn565(px);
}
// Colour-keyed pictures: an Argb painting flattened onto the black key.
void FlattenKeyed(Picture& p) {
  paint::Flatten(p.Pixels, 0);
  // Only non-zero pixels are moved off black: what Flatten left exactly black stays the
  // transparent key, while dark painted colours stay visible.
  for (uint32_t& px : p.Pixels)
    if (px != 0) px = KeepVisibleIn565(px);
}

// Builds 2 * points vertices that alternate outer and inner radius, each a further pi / points
// round, starting straight up (-pi/2) plus `turn`; for points = 5 that is 10 vertices 36 degrees
// apart.
std::vector<paint::Point> Star(double cx, double cy, double outer, double inner, int points, double turn = 0) {
  std::vector<paint::Point> pts;
  for (int i = 0; i < 2 * points; ++i) {
    double a = -kPi / 2 + turn + i * kPi / points;
    double r = i % 2 ? inner : outer;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

// A tank seen from the side, as a dark shape on the skyline.
void TankSilhouette(Canvas& c, double x, double y, double s, bool facingRight, uint32_t col) {
  // `d` mirrors only the turret and barrel offsets, because the two hull polygons are symmetric
  // about x.
  const double d = facingRight ? 1 : -1;
  c.FillPolygon({{x - 30 * s, y}, {x + 30 * s, y}, {x + 24 * s, y - 12 * s}, {x - 24 * s, y - 12 * s}}, col);
  c.FillPolygon({{x - 26 * s, y - 11 * s}, {x + 26 * s, y - 11 * s}, {x + 22 * s, y - 19 * s}, {x - 22 * s, y - 19 * s}}, col);
  c.FillEllipse(x - 2 * d * s, y - 23 * s, 13 * s, 7 * s, col);
  c.Line(x + 6 * d * s, y - 24 * s, x + 42 * d * s, y - 28 * s, col, 3.2 * s);
}

// Big title text: an outline, a drop shadow and a fill that runs through the given colours
// from top to bottom.
void TitleText(Canvas& c, const std::string& text, int size, int cx, int cy, std::vector<uint32_t> fill,
               uint32_t outline, double outlineWidth, uint32_t highlight) {
  // The mask gets a margin of the outline width plus 4, so the grown outline still fits inside it.
  const int pad = static_cast<int>(outlineWidth) + 4;
  TextMask m = RenderText(text, size, pad);
  if (m.Empty()) return;
  // Shrinks the text by the ratio of the room left to the inked width. Example: a 600-wide canvas,
  // pad 10, a mask 700 wide and size 132 give 132 * 572 / 680 = 111 in integer division, after
  // which the text is rendered again.
  if (m.W > c.Width() - 8) {  // too wide for the picture: smaller, to fit with a margin
    size = size * (c.Width() - 8 - 2 * pad) / (m.W - 2 * pad);
    m = RenderText(text, size, pad);
  }
  // Centres the mask on (cx, cy).
  const int x = cx - m.W / 2, y = cy - m.H / 2;
  TextMask edge = Grow(m, outlineWidth);
  // The grown mask is painted twice, first as a dark shadow offset by (4, 5), then as the outline.
  // The fill painted over it afterwards leaves only the grown rim of the outline showing.
  PaintMask(c, edge, x + 4, y + 5, Rgb(12, 10, 16), 200);
  PaintMask(c, edge, x, y, outline);
  // The gradient runs over the inked rows only, leaving out the pad, and inkH is at least 1 so the
  // division below never divides by zero.
  const int inkTop = m.Pad, inkH = std::max(1, m.H - 2 * m.Pad);
  PaintMask(c, m, x, y, [&](int, int my) {
    // Maps the row onto 0 .. fill.size() - 1. With four colours, a row halfway down gives t = 1.5,
    // i = 1, and an even mix of fill[1] and fill[2].
    double t = std::clamp(double(my - inkTop) / inkH, 0.0, 1.0) * (fill.size() - 1);
    // Clamping i to size - 2 keeps fill[i + 1] in range on the bottom row, so `fill` must hold at
    // least two colours.
    size_t i = std::min(fill.size() - 2, static_cast<size_t>(t));
    return paint::Mix(fill[i], fill[i + 1], t - i);
  });
  // a thin light rim on the upper edges of the letters
  PaintMask(c, m, x, y, [&](int mx, int my) {
    // Where the mask two rows above is under half covered (the top edge of a stroke), the rim
    // takes the highlight; elsewhere it takes half of fill[0] and fill[1]. Both are painted at
    // alpha 120.
    return m.At(mx, my - 2) < 0.5f ? highlight : paint::Mix(fill[0], fill[1], 0.5);
  }, 120);
}

}  // namespace

Picture MakeBackdrop() {
  Picture p = Blank(1024, 768);
  Canvas c(p.Pixels.data(), p.Width, p.Height);
  // The two gradients meet at y 420 on the same colour, so the sky has no step there.
  c.VerticalGradient(0, 0, 1024, 420, Rgb(4, 6, 26), Rgb(26, 22, 72));
  c.VerticalGradient(0, 420, 1024, 348, Rgb(26, 22, 72), Rgb(96, 52, 92));
  // a faint band of nebula across the sky
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1024; ++x) {
      // A Gaussian band 90 pixels wide around the curve y = 200 + 0.18x - 0.00012x². At x = 0 its
      // centre is y 200; at x = 750 it is 200 + 135 - 67.5 = 267.5.
      double band = std::exp(-std::pow((y - 200 - 0.18 * x + 0.00012 * x * x) / 90.0, 2));
      double n = paint::ValueNoise(x, y, 96, 31) * 0.7 + paint::ValueNoise(x, y, 24, 32) * 0.3;
      // Noise under 0.35 leaves holes in the band, and pixels with strength 0.01 or less are not
      // plotted at all.
      double a = band * std::max(0.0, n - 0.35) * 1.6;
      if (a > 0.01) c.Plot(x, y, paint::Mix(Rgb(70, 60, 150), Rgb(50, 130, 150), n), 90, std::min(1.0, a));
    }
  // A fixed seed, so the star field comes out the same on every run.
  paint::Rng rng(2024);
  for (int i = 0; i < 900; ++i) {
    int x = rng.Int(0, 1023), y = rng.Int(0, 600);
    // Raising a uniform value to the power 2.5 makes most stars dim: a draw of 0.5 gives b of
    // about 0.18.
    double b = std::pow(rng.Uniform(), 2.5);
    uint32_t col = paint::Mix(Rgb(120, 120, 160), Rgb(255, 250, 235), b);
    c.Plot(x, y, col, 255, 0.5 + 0.5 * b);
  }
  for (int i = 0; i < 36; ++i) {
    double x = rng.Range(10, 1014), y = rng.Range(10, 520), r = rng.Range(1.0, 2.2);
    c.RadialGradient(x, y, r * 6, Rgb(200, 210, 255), Rgb(80, 90, 160), 140, 0);
    c.Line(x - r * 5, y, x + r * 5, y, Rgb(230, 235, 255), 0.8, 150);
    c.Line(x, y - r * 5, x, y + r * 5, Rgb(230, 235, 255), 0.8, 150);
    c.FillCircle(x, y, r, Rgb(255, 255, 255));
  }
  // the moon
  c.RadialGradient(842, 132, 150, Rgb(150, 150, 190), Rgb(40, 40, 90), 110, 0);
  c.FillCircle(842, 132, 48, Rgb(236, 232, 210));
  for (auto [dx, dy, r] : {std::tuple{-14.0, -10.0, 9.0}, {12.0, 8.0, 12.0}, {-6.0, 22.0, 6.0}, {20.0, -20.0, 5.0}})
    c.FillCircle(842 + dx, 132 + dy, r, Rgb(206, 200, 180));
  // A dark circle at alpha 60, offset up and to the right of the moon, shades that side.
  c.FillCircle(858, 120, 48, Rgb(30, 26, 70), 60);  // soft shade on the far side
  // two ranges of hills
  std::vector<paint::Point> far{{0, 768}};
  for (int x = 0; x <= 1024; x += 8)
    far.push_back({double(x), 540 - 70 * paint::ValueNoise(x, 0, 160, 41) - 25 * paint::ValueNoise(x, 0, 40, 42)});
  far.push_back({1024, 768});
  c.FillPolygon(far, Rgb(46, 34, 78));
  std::vector<paint::Point> near{{0, 768}};
  for (int x = 0; x <= 1024; x += 8)
    near.push_back({double(x), 640 - 50 * paint::ValueNoise(x, 0, 200, 43) - 14 * paint::ValueNoise(x, 0, 50, 44)});
  near.push_back({1024, 768});
  c.FillPolygon(near, Rgb(24, 20, 44));
  // a column of tanks on the near ridge
  for (int i = 0; i < 5; ++i) {
    double x = 90 + i * 92;
    // This is the same formula and the same noise seeds as the near range above, so each tank
    // stands on the ridge; a change to one must be made to the other.
    double ridge = 640 - 50 * paint::ValueNoise(x, 0, 200, 43) - 14 * paint::ValueNoise(x, 0, 50, 44);
    TankSilhouette(c, x, ridge + 4, 0.8, true, Rgb(12, 10, 26));
  }
  // Darkens the foot of the picture over the near hills.
  c.VerticalGradient(0, 700, 1024, 68, Rgb(24, 20, 44), Rgb(12, 10, 22));
  MakeOpaque(p);
  return p;
}

Picture MakeLogo() {
  Picture p = Blank(600, 300);  // diagonal 671: fits the 768-pixel screen at every angle
  // The Argb buffer lets the painting keep coverage, so FlattenKeyed can put it onto the black key
  // at the end.
  Canvas c(p.Pixels.data(), p.Width, p.Height, paint::BufferKind::Argb);
  // a steel plate under the subtitle, with a tank drawn at each end
  c.FillPolygon({{70, 182}, {530, 182}, {552, 210}, {530, 238}, {70, 238}, {48, 210}}, Rgb(58, 66, 84));
  c.FillPolygon({{76, 186}, {524, 186}, {544, 210}, {524, 234}, {76, 234}, {56, 210}}, Rgb(96, 108, 130));
  c.VerticalGradient(80, 188, 440, 20, Rgb(150, 162, 184), Rgb(96, 108, 130), 160);
  for (double x : {92.0, 508.0}) c.FillCircle(x, 210, 4, Rgb(196, 204, 220));
  // At size 132 the word can be too wide for the picture; TitleText then scales it down to fit.
  TitleText(c, "ORDRAKE", 132, 300, 92,
            {Rgb(255, 246, 180), Rgb(255, 204, 70), Rgb(226, 120, 24), Rgb(150, 60, 10)}, Rgb(70, 22, 12), 6,
            Rgb(255, 255, 230));
  TitleText(c, "双人坦克对战", 38, 300, 210, {Rgb(255, 255, 255), Rgb(200, 220, 255)}, Rgb(20, 36, 80), 3,
            Rgb(255, 255, 255));
  TitleText(c, "按空格键开始", 26, 300, 270, {Rgb(255, 250, 200), Rgb(255, 210, 90)}, Rgb(40, 24, 10), 2,
            Rgb(255, 255, 240));
  FlattenKeyed(p);
  return p;
}

// The level-end scene writes the two score lines in yellow across the middle of the result
// picture, from about 24 pixels above its centre to 46 below: that band is kept dark and calm,
// with the word above it.
constexpr int kResultW = 480, kResultH = 300;
// With a height of 300 the band runs from y 116 to 208, which leaves about 10 pixels of margin
// above the score lines and 12 below.
constexpr double kBandTop = kResultH / 2.0 - 34, kBandBottom = kResultH / 2.0 + 58;

void CalmBand(Canvas& c, uint32_t ground, uint32_t rim) {
  // l = 1 and r = 479 keep the band's pointed ends one pixel inside the picture.
  const double top = kBandTop, bottom = kBandBottom, mid = (top + bottom) / 2, l = 1, r = kResultW - 1;
  // The rim polygon is 4 pixels larger all round than the ground polygon drawn over it, so only a
  // border of the rim colour shows.
  c.FillPolygon({{l + 10, top - 4}, {r - 10, top - 4}, {r, mid}, {r - 10, bottom + 4}, {l + 10, bottom + 4}, {l, mid}},
                rim);
  c.FillPolygon({{l + 12, top}, {r - 12, top}, {r - 4, mid}, {r - 12, bottom}, {l + 12, bottom}, {l + 4, mid}}, ground);
}

Picture MakeVictory() {
  Picture p = Blank(kResultW, kResultH);  // diagonal 566
  Canvas c(p.Pixels.data(), p.Width, p.Height, paint::BufferKind::Argb);
  const double cx = kResultW / 2.0, cy = 62;
  for (int i = 0; i < 20; ++i) {  // rays of light behind the word
    // Each of the 20 rays fills half of its 18-degree sector, leaving a gap between rays. The
    // factor 2.4 stretches them sideways.
    double a0 = i * 2 * kPi / 20, a1 = a0 + kPi / 20;
    double r = i % 2 ? 52 : 58;
    uint32_t col = i % 2 ? Rgb(255, 170, 40) : Rgb(255, 214, 90);
    c.FillPolygon({{cx, cy}, {cx + 2.4 * r * std::cos(a0), cy + r * std::sin(a0)},
                   {cx + 2.4 * r * std::cos(a1), cy + r * std::sin(a1)}}, col);
  }
  // The red ellipse covers the point where the rays meet.
  c.FillEllipse(cx, cy, 112, 46, Rgb(200, 40, 30));
  c.Ellipse(cx, cy, 112, 46, Rgb(255, 230, 120), 4);
  for (auto [x, y, r] : {std::tuple{40.0, 24.0, 14.0}, {440.0, 26.0, 12.0}, {60.0, 270.0, 13.0}, {420.0, 268.0, 14.0},
                         {240.0, 278.0, 12.0}})
    c.FillPolygon(Star(x, y, r, r * 0.42, 5), Rgb(255, 240, 150));
  // The band is painted after the rays and stars, so the score area stays dark whatever lies
  // behind it.
  CalmBand(c, Rgb(40, 18, 22), Rgb(226, 170, 60));
  TitleText(c, "胜利", 76, int(cx), int(cy), {Rgb(255, 252, 210), Rgb(255, 220, 80), Rgb(240, 150, 20)},
            Rgb(110, 20, 10), 4, Rgb(255, 255, 255));
  FlattenKeyed(p);
  return p;
}

Picture MakeDefeat() {
  Picture p = Blank(kResultW, kResultH);
  Canvas c(p.Pixels.data(), p.Width, p.Height, paint::BufferKind::Argb);
  const double cx = kResultW / 2.0, cy = 62;
  // A fixed seed, so the smoke and embers fall in the same places on every run.
  paint::Rng rng(77);
  for (int i = 0; i < 22; ++i) {  // smoke drifting behind the word
    double x = rng.Range(100, 380), y = rng.Range(30, 96), r = rng.Range(18, 34);
    uint32_t col = paint::Mix(Rgb(54, 52, 58), Rgb(104, 100, 104), rng.Uniform());
    c.FillCircle(x, y, r, col);
  }
  for (int i = 0; i < 10; ++i) {  // smoke and embers below the band
    double x = rng.Range(120, 360), y = rng.Range(236, 276);
    c.FillCircle(x, y, rng.Range(12, 20), paint::Mix(Rgb(54, 52, 58), Rgb(90, 86, 92), rng.Uniform()));
  }
  for (int i = 0; i < 7; ++i) {
    double x = rng.Range(110, 370), y = i % 2 ? rng.Range(28, 96) : rng.Range(236, 270);
    c.FillCircle(x, y, rng.Range(2, 4), Rgb(255, 120, 30));
  }
  CalmBand(c, Rgb(22, 20, 26), Rgb(120, 40, 30));
  TitleText(c, "失败", 76, int(cx), int(cy), {Rgb(230, 90, 80), Rgb(170, 26, 20), Rgb(90, 10, 10)}, Rgb(24, 20, 22), 4,
            Rgb(255, 190, 170));
  // cracks running through the letters
  const uint32_t crack = Rgb(30, 24, 26);
  // The cracks are drawn after the word, so they cut through its letters.
  c.Line(196, 26, 208, 54, crack, 2.0);
  c.Line(208, 54, 200, 78, crack, 1.6);
  c.Line(200, 78, 210, 100, crack, 1.2);
  c.Line(290, 24, 280, 60, crack, 2.0);
  c.Line(280, 60, 296, 86, crack, 1.6);
  c.Line(296, 86, 286, 102, crack, 1.2);
  FlattenKeyed(p);
  return p;
}

Picture MakeDifficultyFrame() {
  // Centred on the screen, it reaches from (352, 272) to (672, 496): the three choices at
  // x 448..576, y 344..456 lie inside its panel.
  Picture p = Blank(320, 224);
  Canvas c(p.Pixels.data(), p.Width, p.Height, paint::BufferKind::Argb);
  // An octagon whose corners are cut 12 pixels on each side.
  const std::vector<paint::Point> outer{{12, 0}, {308, 0}, {320, 12}, {320, 212}, {308, 224}, {12, 224}, {0, 212}, {0, 12}};
  c.FillPolygon(outer, Rgb(120, 128, 146));
  c.VerticalGradient(4, 4, 312, 216, Rgb(190, 198, 214), Rgb(84, 90, 108));
  // The dark panel spans x 12..308 and y 60..210. In picture terms the choices lie at x 96..224
  // and y 72..184 (for example 448 - 352 = 96), inside it.
  c.FillPolygon({{18, 60}, {302, 60}, {308, 66}, {308, 204}, {302, 210}, {18, 210}, {12, 204}, {12, 66}}, Rgb(40, 44, 58));
  c.VerticalGradient(16, 64, 288, 142, Rgb(14, 22, 54), Rgb(30, 42, 90));
  c.Rect(16, 64, 288, 142, Rgb(90, 110, 170), 1);
  // Five rivets, each with a shadow one pixel down and to the right.
  for (auto [x, y] : {std::pair{12.0, 12.0}, {308.0, 12.0}, {12.0, 212.0}, {308.0, 212.0}, {160.0, 214.0}}) {
    c.FillCircle(x + 1, y + 1, 4, Rgb(50, 54, 64));
    c.FillCircle(x, y, 4, Rgb(210, 216, 228));
  }
  // the title plate
  c.FillPolygon({{70, 10}, {250, 10}, {262, 32}, {250, 54}, {70, 54}, {58, 32}}, Rgb(110, 30, 24));
  c.FillPolygon({{74, 14}, {246, 14}, {256, 32}, {246, 50}, {74, 50}, {64, 32}}, Rgb(176, 52, 36));
  TitleText(c, "选择难度", 30, 160, 32, {Rgb(255, 248, 200), Rgb(255, 200, 60)}, Rgb(70, 16, 10), 2,
            Rgb(255, 255, 255));
  FlattenKeyed(p);
  return p;
}

Picture MakeGrassBackground() {
  Picture p = Blank(256, 256);
  // No Argb kind is given here, unlike the keyed pictures; the result goes through MakeOpaque.
  Canvas c(p.Pixels.data(), 256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // In each of the three noise calls, the fifth argument is 256 divided by the cell size: 64
      // gives 4, 16 gives 16 and 4 gives 64.
      double n = 0.5 * paint::ValueNoise(x, y, 64, 51, 4) + 0.3 * paint::ValueNoise(x, y, 16, 52, 16) +
                 0.2 * paint::ValueNoise(x, y, 4, 53, 64);
      c.Set(x, y, paint::Mix(Rgb(34, 84, 30), Rgb(78, 134, 48), n));
    }
  paint::Rng rng(54);
  for (int i = 0; i < 700; ++i) {
    double x = rng.Range(0, 256), y = rng.Range(0, 256), lean = rng.Range(-1.5, 1.5), h = rng.Range(2, 5);
    uint32_t col = rng.Uniform() < 0.5 ? Rgb(104, 166, 64) : Rgb(26, 70, 24);
    // Each blade is drawn nine times, shifted by -256, 0 and 256 on each axis, so a blade that
    // crosses an edge shows again on the opposite side.
    for (int wx : {-256, 0, 256})  // drawn again across the edges, so the picture tiles
      for (int wy : {-256, 0, 256}) c.Line(x + wx, y + wy, x + wx + lean, y + wy - h, col, 1.0, 180);
  }
  MakeOpaque(p);
  return p;
}

Picture MakeSandBackground() {
  Picture p = Blank(256, 256);
  Canvas c(p.Pixels.data(), 256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      double n = 0.6 * paint::ValueNoise(x, y, 64, 61, 4) + 0.4 * paint::ValueNoise(x, y, 16, 62, 16);
      // Ripples repeat every 16 rows and every 64 columns, both divisors of 256, with the phase
      // warped by noise.
      double ripple = std::sin(2 * kPi * (y / 16.0 + x / 64.0 + 1.2 * paint::ValueNoise(x, y, 32, 63, 8)));
      uint32_t base = paint::Mix(Rgb(190, 150, 92), Rgb(226, 192, 130), n);
      // Crests above 0.55 darken linearly, from nothing at 0.55 to 12 percent at a ripple of 1.
      if (ripple > 0.55) base = paint::Darken(base, 0.12 * (ripple - 0.55) / 0.45);
      if (ripple < -0.7) base = paint::Lighten(base, 0.08);
      c.Set(x, y, base);
    }
  c.Noise(0, 0, 256, 256, 6, 64);
  paint::Rng rng(65);
  for (int i = 0; i < 40; ++i) {
    double x = rng.Range(0, 256), y = rng.Range(0, 256), r = rng.Range(1.0, 2.5);
    for (int wx : {-256, 0, 256})
      for (int wy : {-256, 0, 256}) {
        // Each pebble gets a darker copy 0.8 pixels down and to the right as its shadow, and is
        // wrapped across the edges like the grass blades.
        c.FillCircle(x + wx + 0.8, y + wy + 0.8, r, Rgb(140, 110, 70));
        c.FillCircle(x + wx, y + wy, r, Rgb(168, 150, 124));
      }
  }
  MakeOpaque(p);
  return p;
}

// An ordered (8 x 8 Bayer) dither spreads each channel over its two nearest levels.
Picture DitheredFor565(Picture p) {
  // The 8 x 8 Bayer matrix holds each threshold 0..63 once.
  static const int kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  const auto channel = [](int v, int bits, double threshold) {
    const int top = (1 << bits) - 1;
    // Quantises to `bits` bits, rounding up once the fraction passes the threshold. With v = 100
    // and 5 bits: 100 * 31 / 255 = 12.157, so about 16 percent of pixels get level 13 and the rest
    // level 12.
    const int level = std::clamp(int(std::floor(v * top / 255.0 + threshold)), 0, top);
    // Copies the top bits into the low bits, so the high 5 or 6 bits give back the level exactly.
    // Level 12 becomes 96 | 3 = 99, and 99 >> 3 is 12 again.
    return bits == 6 ? (level << 2) | (level >> 4) : (level << 3) | (level >> 2);
  };
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint32_t& px = p.Pixels[size_t(y) * p.Width + x];
      // Adding 0.5 before dividing keeps each threshold strictly between 0 and 1.
      const double t = (kBayer[y % 8][x % 8] + 0.5) / 64;
      px = Rgb(channel(paint::Red(px), 5, t), channel(paint::Green(px), 6, t), channel(paint::Blue(px), 5, t));
    }
  return p;
}

bool SavePicture(const Picture& p, const std::string& path) {
  // Every picture is saved as a 24-bit DIB, pixel by pixel from the 0x00RRGGBB values.
  image::Dib dib = image::Dib::Create(p.Width, p.Height, 24);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) dib.SetPixelRGB(x, y, p.Pixels[size_t(y) * p.Width + x]);
  if (image::SaveDibFile(dib, path)) return true;
  std::fprintf(stderr, "make_demo_content: could not write %s\n", path.c_str());
  return false;
}

bool WritePictures(const std::string& folder) {
  // Without such a font only a warning is printed and the pictures are still written; the text
  // steps then paint nothing.
  if (!HaveTextFont())
    std::fprintf(stderr, "make_demo_content: no font with Chinese glyphs found; the pictures carry no text\n");
  bool ok = true;
  // Of all the pictures, only the backdrop is dithered before it is saved.
  ok &= SavePicture(DitheredFor565(MakeBackdrop()), folder + "背景1.BMP");
  ok &= SavePicture(MakeLogo(), folder + "标题.BMP");
  ok &= SavePicture(MakeVictory(), folder + "胜利.BMP");
  ok &= SavePicture(MakeDefeat(), folder + "失败.BMP");
  ok &= SavePicture(MakeDifficultyFrame(), folder + "边框1.BMP");
  ok &= SavePicture(MakeGrassBackground(), folder + "草地背景.BMP");
  ok &= SavePicture(MakeSandBackground(), folder + "沙漠背景.BMP");
  return ok;
}

}  // namespace demo
