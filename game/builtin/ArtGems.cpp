// Gems: a bevelled tile whose colour tells the family (blue: shells, green: the tank itself,
// violet: tricks) and whose icon tells what it does.
#include <cmath>
#include <functional>

#include "game/builtin/ArtCommon.h"

namespace builtin_art {
namespace {

// Each family colour is only a base: Gem darkens it for the inset face and lightens it for the
// gradient and the shine.
constexpr uint32_t kShells = 0x1E4CA8, kTank = 0x1C7C3C, kTricks = 0x6C2C98;
constexpr uint32_t kIconInk = 0x101010;

// Two crossing rectangles cover the middle and the four corner circles of radius r round it off.
// The rectangle edges are cut to int, so 3.5 becomes 3. r must stay at or below half the width and
// height, or the rectangle sizes go negative.
void RoundRect(Canvas& c, double x0, double y0, double x1, double y1, double r, uint32_t col) {
  c.FillRect(int(x0 + r), int(y0), int(x1 - x0 - 2 * r), int(y1 - y0), col);
  c.FillRect(int(x0), int(y0 + r), int(x1 - x0), int(y1 - y0 - 2 * r), col);
  c.FillCircle(x0 + r, y0 + r, r, col);
  c.FillCircle(x1 - r, y0 + r, r, col);
  c.FillCircle(x0 + r, y1 - r, r, col);
  c.FillCircle(x1 - r, y1 - r, r, col);
}

// An orange disc, then a radial gradient whose centre sits up and left of the middle, so the lit
// side faces the tile's own shine.
void Ball(Canvas& c, double x, double y, double r) {
  c.FillCircle(x, y, r, 0xE06010);
  c.RadialGradient(x - r * 0.3, y - r * 0.3, r * 0.8, 0xFFFAD0, 0xFF9A20, 255, 255);
}

void Plus(Canvas& c, double x, double y, double r, uint32_t col) {
  c.Line(x - r, y, x + r, y, col, 2.2);
  c.Line(x, y - r, x, y + r, col, 2.2);
}

// The icon is painted on its own transparent 32x32 sprite, so Outline(ic) inks only the icon's
// edges and not the tile's layers. The icon is then blitted on at 0,0, and the whole tile gets a
// second, darker outline. Icon code must keep its drawing inside 0..32 on both axes.
Sprite Gem(uint32_t family, const std::function<void(Canvas&)>& icon) {
  Sprite s(32, 32);
  {
    Canvas c = s.Paint();
    // Layers from back to front: a dark rim, a light top-left bevel one pixel smaller, a gold band
    // shifted in, then the family face.
    RoundRect(c, 1, 1, 31, 31, 6, 0x8A6A18);
    RoundRect(c, 1, 1, 30, 30, 6, 0xF0D060);
    RoundRect(c, 2, 2, 30, 30, 5, 0xC89A30);
    RoundRect(c, 3.5, 3.5, 28.5, 28.5, 4, Darken(family, 0.35));
    c.RadialGradient(13, 12, 17, Lighten(family, 0.35), Darken(family, 0.25));
    c.FillEllipse(11, 7.5, 6, 2, Lighten(family, 0.55), 150);  // glassy shine
  }
  // Each Canvas lives in its own block, so it has ended before Outline reads that sprite's pixels.
  Sprite ic(32, 32);
  {
    Canvas c = ic.Paint();
    icon(c);
  }
  Outline(ic, kIconInk);
  Canvas c = s.Paint();
  c.Blit(ic.Px.data(), 32, 32, 0, 0);
  Outline(s, 0x2A2008);
  return s;
}

// Balls spread about straight up (-90 degrees, since y grows downward) from the tank at (16,26).
// For n=3 with 28 degrees the angles are -118, -90 and -62. For n=5 with 21 degrees they run from
// -132 to -48. Any n other than 1 or 3 uses 21 degrees.
void Fan(Canvas& c, int n) {
  double spread = n == 1 ? 0 : n == 3 ? 28 : 21;
  for (int i = 0; i < n; ++i) {
    double a = (-90 + (i - (n - 1) / 2.0) * spread) * kPi / 180;
    double ox = 16, oy = 26;
    c.Line(ox + 5 * std::cos(a), oy + 5 * std::sin(a), ox + 13 * std::cos(a), oy + 13 * std::sin(a), 0xFFE8A0, 1.2);
    // Balls sit 16 px out, so the middle one is at (16,10). With five balls the radius shrinks to
    // 2.2 so they do not touch.
    Ball(c, ox + 16 * std::cos(a), oy + 16 * std::sin(a), n == 5 ? 2.2 : 2.7);
  }
  // The shooter: a small tank seen from above at the foot of the fan.
  c.FillRect(9, 23, 3, 7, 0x505050);
  c.FillRect(20, 23, 3, 7, 0x505050);
  c.FillRect(11, 24, 10, 5, 0xD8A828);
  c.FillCircle(16, 26.5, 2.8, 0xE8C048);
}

void SpeedShell(Canvas& c, bool faster) {
  Ball(c, 20, 13, 4.2);
  // Faster: three speed lines behind the ball and a green plus. Slower: one short trail and a red
  // minus bar.
  if (faster) {
    for (int i = 0; i < 3; ++i) c.Line(6, 9.5 + i * 3.5, 14, 9.5 + i * 3.5, 0xFFFFFF, 1.2);
    Plus(c, 10, 22.5, 3.6, 0x60FF60);
  } else {
    c.Line(11, 13, 14.5, 13, 0xC0C0C0, 1.2);
    c.Line(6.4, 22.5, 13.6, 22.5, 0xFF5040, 2.4);
  }
}

void Stopwatch(Canvas& c) {
  c.FillRect(13, 4, 5, 3, 0xC0C0C8);
  c.FillCircle(15, 17, 9, 0xC8CCD4);
  c.FillCircle(15, 17, 7.4, 0xFFFFFF);
  // Stepping by 3 of 12 hour positions draws four ticks, at 0, 90, 180 and 270 degrees.
  for (int i = 0; i < 12; i += 3) {
    double a = i * kPi / 6;
    c.Line(15 + 5.6 * std::cos(a), 17 + 5.6 * std::sin(a), 15 + 7 * std::cos(a), 17 + 7 * std::sin(a), 0x404040, 1);
  }
  c.Line(15, 17, 15, 11.5, 0x303030, 1.4);
  c.Line(15, 17, 19, 19, 0xD02020, 1.2);
  c.FillPolygon({{24, 8}, {19.5, 17}, {23, 17}, {20.5, 27}, {28, 14}, {24.5, 14}, {27, 8}}, 0xFFE040);
}

void Power(Canvas& c) {
  std::vector<Point> burst;
  for (int i = 0; i < 16; ++i) {
    double a = i * kPi / 8 - kPi / 2;
    // Odd points sit at the inner radius, so the 16 points make an eight-pointed burst whose first
    // tip points up.
    double r = i % 2 ? 5.5 : 11.5;
    burst.push_back({16 + r * std::cos(a), 16 + r * std::sin(a)});
  }
  c.FillPolygon(burst, 0xFFC020);
  Ball(c, 16, 16, 4.5);
  c.FillCircle(16, 16, 2, 0xFF3010);
}

void Magazine(Canvas& c) {
  RoundRect(c, 8, 6, 20, 27, 2, 0x707880);
  RoundRect(c, 9.5, 7.5, 18.5, 25.5, 1.5, 0x30343A);
  for (int i = 0; i < 3; ++i) Ball(c, 14, 11 + i * 6, 2.6);
  Plus(c, 24, 10, 3.6, 0x60FF60);
}

void Size(Canvas& c, int size) {
  // Radius 3 for 8, 5 for 16, and 7.5 for any other size. The label is centred by shifting it left
  // by half its width.
  double r = size == 8 ? 3 : size == 16 ? 5 : 7.5;
  Ball(c, 16, 12.5, r);
  std::string label = std::to_string(size);
  DrawText(c, 16 - TextWidth(label) / 2, 21, label, 0xFFFFFF);
}

void Heart(Canvas& c) {
  c.FillCircle(11.5, 12.5, 5.2, 0xE82038);
  c.FillCircle(20.5, 12.5, 5.2, 0xE82038);
  c.FillPolygon({{6.6, 14.5}, {25.4, 14.5}, {16, 26}}, 0xE82038);
  c.FillCircle(10, 11, 1.6, 0xFF9AAA);
  Plus(c, 16, 15.5, 3.2, 0xFFFFFF);
}

void FastTank(Canvas& c) {
  c.FillRect(11, 8, 14, 4, 0x404040);
  c.FillRect(11, 20, 14, 4, 0x404040);
  c.FillRect(12, 11, 12, 10, 0xD8A828);
  c.FillCircle(17, 16, 3.6, 0xE8C048);
  c.FillRect(17, 15, 10, 2, 0x705820);
  for (int i = 0; i < 3; ++i) c.Line(3, 10 + i * 6, 8.5, 10 + i * 6, 0xFFFFFF, 1.3);
}

void Hidden(Canvas& c) {
  c.FillPolygon({{4, 16}, {9, 10.5}, {16, 8.5}, {23, 10.5}, {28, 16}, {23, 21.5}, {16, 23.5}, {9, 21.5}}, 0xF0F0F0);
  c.FillCircle(16, 16, 5, 0x3070C0);
  c.FillCircle(16, 16, 2.4, 0x202020);
  c.FillCircle(14.5, 14.5, 1, 0xFFFFFF);
  c.Line(7, 25, 25, 7, 0xFF3030, 2.6);
}

void Shield(Canvas& c) {
  std::vector<Point> sh = {{7, 6}, {16, 4}, {25, 6}, {25, 15}, {22, 22}, {16, 27.5}, {10, 22}, {7, 15}};
  c.FillPolygon(sh, 0xB8C8E0);
  // The right half is drawn again in a darker blue, so the shield reads as lit from the left.
  c.FillPolygon({{16, 4}, {25, 6}, {25, 15}, {22, 22}, {16, 27.5}}, 0x8098C0);
  std::vector<Point> star;
  for (int i = 0; i < 10; ++i) {
    // Alternating radii 6 and 2.4 over ten points give a five-pointed star with its tip up.
    double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? 2.4 : 6;
    star.push_back({16 + r * std::cos(a), 15.5 + r * std::sin(a)});
  }
  c.FillPolygon(star, 0xFFE040);
}

void Freeze(Canvas& c) {
  for (int i = 0; i < 6; ++i) {
    // The arms are turned 30 degrees from the axes. Each arm has one pair of branches 7 px out at
    // plus and minus 60 degrees.
    double a = i * kPi / 3 + kPi / 6;
    double ex = 16 + 11 * std::cos(a), ey = 16 + 11 * std::sin(a);
    c.Line(16, 16, ex, ey, 0xD8F4FF, 2.2);
    double bx = 16 + 7 * std::cos(a), by = 16 + 7 * std::sin(a);
    for (double side : {-1.0, 1.0}) {
      double ba = a + side * kPi / 3;
      c.Line(bx, by, bx + 3.6 * std::cos(ba), by + 3.6 * std::sin(ba), 0xD8F4FF, 1.6);
    }
  }
  c.FillCircle(16, 16, 2.6, 0x80D0FF);
}

void ThroughWall(Canvas& c) {
  for (int row = 0; row < 4; ++row)
    for (int k = -1; k < 3; ++k) {
      // Odd rows shift by 2 px to stagger the bricks. Each brick is clipped to x 11..21. For
      // example, row 0 with k=-1 gives x=7, x0=11, x1=11, and that brick is skipped.
      int x = 12 + k * 5 + (row % 2 ? 2 : 0), y = 8 + row * 4;
      int x0 = std::max(x, 11), x1 = std::min(x + 4, 21);
      if (x1 > x0) c.FillRect(x0, y, x1 - x0, 3, 0xC06838);
    }
  c.FillRect(4, 15, 19, 3, 0x60FF80);
  c.FillPolygon({{22, 10.5}, {29, 16.5}, {22, 22.5}}, 0x60FF80);
}

void Aircraft(Canvas& c) {
  c.FillEllipse(16, 16, 2.6, 11, 0xE0E4E8);
  c.FillPolygon({{16, 10}, {29, 17.5}, {29, 20}, {16, 17}, {3, 20}, {3, 17.5}}, 0xE0E4E8);
  c.FillPolygon({{16, 23}, {22, 27}, {22, 28.5}, {16, 27}, {10, 28.5}, {10, 27}}, 0xC8CCD0);
  c.FillEllipse(16, 10, 1.2, 2.4, 0x3070C0);
}

void Bulb(Canvas& c) {
  c.FillCircle(16, 13, 7.5, 0xFFF070);
  c.FillPolygon({{11, 16}, {21, 16}, {19.5, 22}, {12.5, 22}}, 0xFFF070);
  c.FillCircle(13.5, 10.5, 2.2, 0xFFFFE0);
  c.Line(14, 17, 16, 13.5, 0xC09020, 1);
  c.Line(16, 13.5, 18, 17, 0xC09020, 1);
  c.FillRect(12, 22, 8, 2, 0xA8A8B0);
  c.FillRect(12, 24, 8, 2, 0x80808A);
  c.FillRect(14, 26, 4, 2, 0x60606A);
  for (int i = 0; i < 5; ++i) {
    // Five rays 36 degrees apart, centred on straight up from the bulb's middle.
    double a = -kPi / 2 + (i - 2) * kPi / 5;
    c.Line(16 + 10 * std::cos(a), 13 + 10 * std::sin(a), 16 + 12.5 * std::cos(a), 13 + 12.5 * std::sin(a), 0xFFFFB0, 1.2);
  }
}

}  // namespace

std::vector<BuiltinPicture> GemPictures() {
  struct Entry {
    const char* Name;
    uint32_t Family;
    std::function<void(Canvas&)> Icon;
    bool Whole;      // the picture is one whole-picture pattern
    uint32_t Key;
  };
  // Only StopTank passes a non-zero key; every other gem uses 0.
  const std::vector<Entry> gems = {
      {"ScanBullet1", kShells, [](Canvas& c) { Fan(c, 1); }, false, 0},
      {"ScanBullet3", kShells, [](Canvas& c) { Fan(c, 3); }, false, 0},
      {"ScanBullet5", kShells, [](Canvas& c) { Fan(c, 5); }, false, 0},
      {"AddBulletSpeed", kShells, [](Canvas& c) { SpeedShell(c, true); }, false, 0},
      {"SubBulletSpeed", kShells, [](Canvas& c) { SpeedShell(c, false); }, false, 0},
      {"AddShotSpeed", kShells, Stopwatch, true, 0},
      {"AddBulletPower", kShells, Power, false, 0},
      {"AddBullets", kShells, Magazine, true, 0},
      {"AddTankLife", kTank, Heart, true, 0},
      {"AddTankSpeed", kTank, FastTank, true, 0},
      {"HideTank", kTank, Hidden, true, 0},
      {"SuperTank", kTank, Shield, true, 0},
      {"StopTank", kTricks, Freeze, true, 0xFF0000},
      {"AllPass", kTricks, ThroughWall, false, 0},
      {"Plane", kTricks, Aircraft, false, 0},
      {"GemBulletSize8", kShells, [](Canvas& c) { Size(c, 8); }, false, 0},
      {"GemBulletSize16", kShells, [](Canvas& c) { Size(c, 16); }, false, 0},
      {"GemBulletSize24", kShells, [](Canvas& c) { Size(c, 24); }, false, 0},
      {"GemClever", kTricks, Bulb, false, 0},
  };
  std::vector<BuiltinPicture> out;
  // Each entry becomes a one-pattern strip. Its key and Whole flag are passed to MakeStrip
  // unchanged.
  for (const Entry& e : gems) out.push_back(MakeStrip(e.Name, {Gem(e.Family, e.Icon)}, e.Key, e.Whole));
  return out;
}

}  // namespace builtin_art
