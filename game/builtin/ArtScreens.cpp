// The drawn mouse cursor, the difficulty screen's three choices and the level list's own
// pictures (spawn markers and the fallback ground).
#include <cmath>

#include "game/builtin/ArtCommon.h"

namespace builtin_art {
namespace {

// The arrow, pixel by pixel: its tip is the top-left pixel, where the click lands.
// 'o' outline, 'w' fill.
const char* const kArrow[16] = {
    "o           ",
    "oo          ",
    "owo         ",
    "owwo        ",
    "owwwo       ",
    "owwwwo      ",
    "owwwwwo     ",
    "owwwwwwo    ",
    "owwwwwwwo   ",
    "owwwwwwwwo  ",
    "owwwwwoooo  ",
    "owwowwo     ",
    "owo owwo    ",
    "oo  owwo    ",
    "o    owwo   ",
    "     oooo   ",
};

Sprite CursorPattern(int k) {
  Sprite s(16, 16);
  // A bright band runs down the arrow, one step per pattern.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 12; ++x) {
      char ch = kArrow[y][x];
      if (ch == ' ') continue;
      uint32_t col = 0x202830;
      if (ch == 'w') {
        col = Mix(0xFFFFFF, 0xC8E8FF, y / 15.0);
        int band = (y + x / 2) / 4;
        if (band == k) col = 0xFFE860;
      }
      s.Px[size_t(y) * 16 + x] = 0xFF000000u | col;
    }
  return s;
}

Sprite Choice(const std::string& label, int level, uint32_t base) {
  Sprite s(128, 32);
  Canvas c = s.Paint();
  c.FillRect(1, 0, 126, 32, Darken(base, 0.6));
  c.FillRect(0, 1, 128, 30, Darken(base, 0.6));
  c.VerticalGradient(2, 2, 124, 28, Lighten(base, 0.35), Darken(base, 0.3));
  c.Bevel(2, 2, 124, 28, Lighten(base, 0.6), Darken(base, 0.55), 2);
  c.FillRect(4, 4, 120, 6, Lighten(base, 0.2), 120);
  // Stars for the level, then the word with a drop shadow.
  for (int i = 0; i < 3; ++i) {
    double cx = 14 + i * 11, cy = 16;
    std::vector<paint::Point> star;
    for (int p = 0; p < 10; ++p) {
      double a = -kPi / 2 + p * kPi / 5, r = p % 2 ? 2.2 : 5.2;
      star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.FillPolygon(star, i < level ? 0xFFE040 : Darken(base, 0.45));
  }
  int tx = 46 + (78 - TextWidth(label, 2)) / 2;
  DrawText(c, tx + 1, 10, label, Darken(base, 0.75), 2);
  DrawText(c, tx, 9, label, 0xFFFFFF, 2);
  Harden(s);
  return s;
}

Sprite Marker(bool enemy, int k) {
  Sprite s(32, 32);
  Canvas c = s.Paint();
  uint32_t col = enemy ? 0xF03828 : 0x30D050;
  if (k) col = Lighten(col, 0.4);
  for (int i = 0; i < 4; ++i) {
    int x = i % 2 ? 24 : 1, y = i / 2 ? 24 : 1;
    c.FillRect(x, y + (i / 2 ? 5 : 0), 7, 2, col);
    c.FillRect(x + (i % 2 ? 5 : 0), y, 2, 7, col);
  }
  c.Circle(16, 16, k ? 9 : 10, col, 1.5);
  DrawText(c, 12, 9, enemy ? "E" : "P", col, 2);
  Harden(s);
  return s;
}

Sprite Ground() {
  // A seamless patch of dark earth and grass for levels without their own background.
  Sprite s(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      double n = paint::ValueNoise(x, y, 12, 5, 4) * 0.6 + paint::ValueNoise(x, y, 4, 9, 12) * 0.4;
      uint32_t col = Mix(0x2E3420, 0x4C5430, n);
      double g = paint::ValueNoise(x, y, 2, 21, 24);
      if (g > 0.78) col = Mix(col, 0x5C7034, (g - 0.78) * 3);
      if (g < 0.12) col = Mix(col, 0x6A5E48, (0.12 - g) * 4);
      s.Px[size_t(y) * 48 + x] = 0xFF000000u | col;
    }
  return s;
}

}  // namespace

std::vector<BuiltinPicture> ScreenPictures() {
  std::vector<BuiltinPicture> out;
  out.push_back(MakeStrip("Cursor", {CursorPattern(0), CursorPattern(1), CursorPattern(2), CursorPattern(3)}, 0x000000));
  out.push_back(MakeStrip("CFGLow", {Choice("LOW", 1, 0x2E8C3C)}, 0x000000));
  out.push_back(MakeStrip("CFGMed", {Choice("MEDIUM", 2, 0xC08A18)}, 0x000000));
  out.push_back(MakeStrip("CFGHigh", {Choice("HIGH", 3, 0xB82A22)}, 0x000000));
  return out;
}

std::vector<BuiltinPicture> LevelPictures() {
  std::vector<BuiltinPicture> out;
  out.push_back(MakeStrip("EnemyPos", {Marker(true, 0), Marker(true, 1)}, 0x000000));
  out.push_back(MakeStrip("PlayerPos", {Marker(false, 0), Marker(false, 1)}, 0x000000));
  out.push_back(MakeStrip("Back0", {Ground()}, 0x000080, true));
  return out;
}

}  // namespace builtin_art
