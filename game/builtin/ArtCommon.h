#pragma once
// Shared pieces of the built-in picture drawers: an Argb pattern buffer, exact quarter turns,
// an outline pass, a small pixel font and the assembly of patterns into one picture strip.
#include <cstdint>
#include <string>
#include <vector>

#include "game/builtin/BuiltinArt.h"
#include "game/builtin/Paint.h"

namespace builtin_art {

// The painter's names every drawer uses.
using paint::Canvas;
using paint::Darken;
using paint::kPi;
using paint::Lighten;
using paint::Mix;
using paint::Point;

// One pattern being drawn: Argb pixels, fully transparent when created.
struct Sprite {
  int W = 0, H = 0;
  std::vector<uint32_t> Px;
  Sprite(int w, int h) : W(w), H(h), Px(size_t(w) * size_t(h), 0) {}
  paint::Canvas Paint() { return paint::Canvas(Px.data(), W, H, paint::BufferKind::Argb); }
  bool Opaque(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H && (Px[size_t(y) * W + x] >> 24) >= 128; }
};

// Quarter turns of a square or rectangular pattern (pixel-exact).
Sprite RotateCW(const Sprite& s);
Sprite RotateCCW(const Sprite& s);
Sprite Rotate180(const Sprite& s);

// Paints `color` on every transparent pixel that touches an opaque one (4-neighbours), so the
// art keeps a crisp edge over any ground. Pixels that are partly covered become opaque first.
void Outline(Sprite& s, uint32_t color);
// Paints `color` on transparent pixels that are closed in by opaque ones (not reachable from
// the border), so a solid object never shows the ground through a pinhole.
void FillHoles(Sprite& s, uint32_t color);
// Makes every pixel with alpha >= threshold fully opaque and the rest fully transparent.
void Harden(Sprite& s, int threshold = 128);

// Text in a 5 x 7 pixel font (digits, + - x and the capitals the pictures use), `scale` pixels per
// font pixel, top-left corner at (x, y). Unknown characters leave a gap.
void DrawText(paint::Canvas& c, int x, int y, const std::string& text, uint32_t rgb, int scale = 1);
int TextWidth(const std::string& text, int scale = 1);

// Lays the patterns out in one row and flattens them onto the transparent colour.
BuiltinPicture MakeStrip(const std::string& name, const std::vector<Sprite>& patterns, uint32_t key,
                         bool wholePicture = false);

// The drawers, one per family of pictures. Each returns finished picture items.
std::vector<BuiltinPicture> TankPictures();     // Blink, MyTank*, Tank1..4*, EnemyBoss, SmallTank1/2
std::vector<BuiltinPicture> EffectPictures();   // HelpPlane, Mission, shells, explosions, snow
std::vector<BuiltinPicture> GemPictures();      // the 19 gems
std::vector<BuiltinPicture> ScreenPictures();   // Cursor, CFGLow/Med/High
std::vector<BuiltinPicture> LevelPictures();    // EnemyPos, PlayerPos, Back0

}  // namespace builtin_art
