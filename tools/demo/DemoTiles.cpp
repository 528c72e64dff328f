// The tiles of the demo library: painted in code, written through the tile store.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "game/builtin/Paint.h"
#include "tools/demo/DemoContent.h"

namespace demo {
namespace {

using paint::Canvas;
using paint::Rgb;
using Pixels = std::vector<uint32_t>;
// The tile side in pixels. The seam-free noise periods and the brick and slab layouts all divide
// it.
constexpr int kTile = 32;
constexpr double kTwoPi = 2 * paint::kPi;

// Value noise that repeats every 32 pixels, so neighbouring tiles join without a seam.
double TileNoise(double x, double y, double cell, uint32_t seed) {
  // The period is given in cells, by integer division: cell 8 gives 4 cells, that is 32 pixels.
  // The cells used here (2, 4, 8, 16) all divide 32 exactly.
  return paint::ValueNoise(x, y, cell, seed, static_cast<int>(kTile / cell));
}

// Zero pixels, which colour-keyed tiles keep as holes.
Pixels Blank() { return Pixels(kTile * kTile, 0); }

// Ground and walls must never show a transparent pixel.
void MakeOpaque(Pixels& px) {
  // Zero becomes Rgb(8, 8, 8), which KeepVisibleIn565 leaves unchanged because its red is already
  // 8.
  for (uint32_t& p : px) p = KeepVisibleIn565(p == 0 ? Rgb(8, 8, 8) : p);
}
// Colour-keyed pictures keep black as the hole and every other pixel visible.
void KeepKeyed(Pixels& px) {
  // Zero is left alone so it stays the key colour.
  for (uint32_t& p : px)
    if (p != 0) p = KeepVisibleIn565(p);
}

Pixels Grass(int variant) {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  // Distinct seeds per variant: 101, 108, 115.
  const uint32_t seed = 101 + variant * 7;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      // The two layer weights sum to 1, so n is a blend of the two noise values used as the Mix
      // factor.
      double n = 0.6 * TileNoise(x, y, 8, seed) + 0.4 * TileNoise(x, y, 4, seed + 1);
      c.Set(x, y, paint::Mix(Rgb(50, 112, 40), Rgb(92, 156, 60), n));
    }
  // The random generator shares the noise seed, so each variant draws the same blades on every
  // run.
  paint::Rng rng(seed);
  for (int i = 0; i < 22; ++i) {
    double x = rng.Range(1, 31), y = rng.Range(3, 31);
    double lean = rng.Range(-1.2, 1.2);
    uint32_t col = rng.Uniform() < 0.5 ? Rgb(118, 182, 74) : Rgb(40, 92, 34);
    c.Line(x, y, x + lean, y - rng.Range(2, 4), col, 1.0, 200);
  }
  // Only variant 2 gets flowers; their random values continue the sequence after the blades.
  if (variant == 2) {  // a few wild flowers
    for (int i = 0; i < 5; ++i) {
      double x = rng.Range(4, 28), y = rng.Range(4, 28);
      uint32_t petal = i % 2 ? Rgb(250, 236, 120) : Rgb(240, 240, 250);
      c.FillCircle(x, y, 1.6, petal);
      c.Plot(static_cast<int>(x), static_cast<int>(y), Rgb(230, 150, 40));
    }
  }
  MakeOpaque(px);
  return px;
}

Pixels Road(int variant) {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  const uint32_t seed = 201 + variant * 5;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      double n = 0.55 * TileNoise(x, y, 8, seed) + 0.45 * TileNoise(x, y, 2, seed + 3);
      c.Set(x, y, paint::Mix(Rgb(112, 84, 56), Rgb(158, 124, 84), n));
    }
  paint::Rng rng(seed);
  // Variant 0 is the one the others fade into at their edges, and it is kept sparser.
  const int pebbles = variant == 0 ? 6 : 14;
  for (int i = 0; i < pebbles; ++i) {
    double x = rng.Range(3, 29), y = rng.Range(3, 29), r = rng.Range(0.8, 1.8);
    // A dark circle offset down-right is drawn first as a shadow, then the stone on top.
    c.FillCircle(x + 0.6, y + 0.6, r, Rgb(84, 62, 42));
    c.FillCircle(x, y, r, paint::Mix(Rgb(150, 138, 120), Rgb(190, 176, 150), rng.Uniform()));
  }
  MakeOpaque(px);
  return px;
}

Pixels Sand(int variant) {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  const uint32_t seed = 301 + variant * 3;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      double n = TileNoise(x, y, 8, seed);
      // A sine with an 8-row period, its phase bent by coarse noise. Values above 0.6 darken the
      // base by 10%, giving wavy bands.
      double ripple = std::sin(kTwoPi * (y / 8.0 + 0.6 * TileNoise(x, y, 16, seed + 9)));
      uint32_t base = paint::Mix(Rgb(204, 172, 112), Rgb(232, 204, 146), n);
      c.Set(x, y, ripple > 0.6 ? paint::Darken(base, 0.10) : base);
    }
  c.Noise(0, 0, kTile, kTile, 8, seed + 17);
  if (variant == 1) {
    paint::Rng rng(seed);
    for (int i = 0; i < 4; ++i) {
      double x = rng.Range(5, 27), y = rng.Range(5, 27);
      c.FillEllipse(x + 0.8, y + 0.8, 2.2, 1.4, Rgb(150, 122, 80));
      c.FillEllipse(x, y, 2.2, 1.4, Rgb(176, 160, 136));
    }
  }
  MakeOpaque(px);
  return px;
}

Pixels Paving() {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  c.Clear(Rgb(64, 64, 60));
  paint::Rng rng(401);
  // A 2 x 2 grid of 15-pixel slabs. The 1-pixel gaps show the dark clear colour as joints.
  for (int sy = 0; sy < 2; ++sy)
    for (int sx = 0; sx < 2; ++sx) {
      int x = sx * 16, y = sy * 16;
      uint32_t base = paint::Mix(Rgb(122, 122, 116), Rgb(156, 154, 146), rng.Uniform());
      c.FillRect(x, y, 15, 15, base);
      c.Noise(x, y, 15, 15, 10, 402 + sx + 2 * sy);
      c.Bevel(x, y, 15, 15, paint::Lighten(base, 0.3), paint::Darken(base, 0.3));
    }
  MakeOpaque(px);
  return px;
}

Pixels Brick(int variant) {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  c.Clear(Rgb(176, 168, 156));  // mortar
  paint::Rng rng(501 + variant);
  // Four courses 8 pixels high, with odd courses offset by 8. k = -1 adds a brick starting left of
  // the tile, so the clipped halves fill the edges: row 0 starts bricks at -16, 0, 16 and row 1 at
  // -8, 8, 24. Bricks are 15 x 7, leaving 1 pixel of mortar. The 16-pixel period repeats across
  // the 32-pixel tile.
  for (int row = 0; row < 4; ++row) {
    const int y = row * 8;
    const int offset = (row % 2) * 8;
    for (int k = -1; k < 2; ++k) {
      const int x = offset + k * 16;
      uint32_t base = paint::Mix(Rgb(150, 58, 36), Rgb(184, 84, 52), rng.Uniform());
      c.FillRect(x, y, 15, 7, base);
      // Each brick's grain gets its own seed from the generator.
      c.Noise(x, y, 15, 7, 14, rng.Next());
      c.FillRect(x, y, 15, 1, paint::Lighten(base, 0.25));
      c.FillRect(x, y + 6, 15, 1, paint::Darken(base, 0.3));
    }
  }
  if (variant == 1) {  // moss in the joints and a crack
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x)
        if (TileNoise(x, y, 8, 577) > 0.68)
          c.Plot(x, y, Rgb(70, 120, 48), 255, std::min(1.0, (TileNoise(x, y, 8, 577) - 0.68) * 8));
    c.Line(9, 2, 13, 9, Rgb(70, 30, 20), 1.0);
    c.Line(13, 9, 11, 15, Rgb(70, 30, 20), 1.0);
  }
  MakeOpaque(px);
  return px;
}

Pixels Steel() {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  c.VerticalGradient(0, 0, kTile, kTile, Rgb(186, 192, 202), Rgb(112, 118, 130));
  c.Line(-4, 24, 24, -4, Rgb(235, 240, 248), 3.0, 110);
  c.Bevel(0, 0, kTile, kTile, Rgb(226, 230, 238), Rgb(60, 64, 72), 2);
  // The inner bevel swaps the light and dark colours, so the centre looks sunk into the plate.
  c.Bevel(10, 10, 12, 12, Rgb(84, 88, 98), Rgb(214, 218, 226), 1);
  const double rivets[4][2] = {{6, 6}, {26, 6}, {6, 26}, {26, 26}};
  for (const auto& r : rivets) {
    // Each rivet is a shadow offset down-right, then the body, then a small highlight offset
    // up-left.
    c.FillCircle(r[0] + 0.7, r[1] + 0.7, 2.2, Rgb(58, 62, 70));
    c.FillCircle(r[0], r[1], 2.2, Rgb(170, 176, 186));
    c.FillCircle(r[0] - 0.7, r[1] - 0.7, 0.9, Rgb(244, 246, 250));
  }
  MakeOpaque(px);
  return px;
}

Pixels Water(int variant) {
  Pixels px = Blank();
  Canvas c(px.data(), kTile, kTile);
  const uint32_t seed = 601 + variant * 11;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      double n = TileNoise(x, y, 16, seed);
      uint32_t base = paint::Mix(Rgb(22, 66, 146), Rgb(44, 112, 196), n);
      // Highlights appear only where the wave and the 8-row bands both peak. The band phase shifts
      // by 4 rows per variant. Strength goes from 0 at wave 0.75 to 0.45 at wave 1.
      double wave = std::sin(kTwoPi * (x / 16.0 + 1.5 * TileNoise(x, y, 8, seed + 1)));
      double band = std::sin(kTwoPi * (y + 4 * variant) / 8.0);
      if (wave > 0.75 && band > 0.6) base = paint::Lighten(base, 0.45 * (wave - 0.75) / 0.25);
      c.Set(x, y, base);
    }
  MakeOpaque(px);
  return px;
}

Pixels Trees(int variant) {
  Pixels px = Blank();
  // The canopy is painted into an ARGB buffer, flattened against 0, and then keyed, so ground
  // outside the blobs stays as holes.
  Canvas c(px.data(), kTile, kTile, paint::BufferKind::Argb);
  paint::Rng rng(701 + variant);
  struct Blob { double x, y, r; };
  std::vector<Blob> blobs;
  if (variant == 0) {
    blobs = {{8, 9, 8.5}, {23, 8, 8.5}, {16, 17, 9}, {7, 24, 8}, {24, 24, 8.5}};
  } else {
    blobs = {{10, 11, 8.5}, {22, 21, 9}};
  }
  // All shadows are drawn before any canopy, so no shadow lands on a neighbouring blob.
  for (const Blob& b : blobs)  // shade under the canopy
    c.FillCircle(b.x + 1.5, b.y + 2, b.r, Rgb(18, 44, 18), 230);
  for (const Blob& b : blobs) {
    c.FillCircle(b.x, b.y, b.r, Rgb(34, 96, 34));
    c.FillCircle(b.x - 1.5, b.y - 1.5, b.r * 0.7, Rgb(52, 128, 44));
    c.FillCircle(b.x - 3, b.y - 3, b.r * 0.35, Rgb(96, 170, 70));
    for (int i = 0; i < 6; ++i) {
      // Six dark leaf spots per blob, at random angles within 0.8 of its radius.
      double a = rng.Range(0, kTwoPi), d = rng.Range(0, b.r * 0.8);
      c.FillCircle(b.x + std::cos(a) * d, b.y + std::sin(a) * d, 1.3, Rgb(28, 78, 28), 200);
    }
  }
  paint::Flatten(px, 0);
  KeepKeyed(px);
  return px;
}

// The headquarters, 64 x 64, cut into four tiles.
Pixels BasePicture() {
  Pixels px(64 * 64, 0);
  Canvas c(px.data(), 64, 64);
  c.Clear(Rgb(92, 92, 86));
  c.Noise(0, 0, 64, 64, 10, 801);
  c.Bevel(0, 0, 64, 64, Rgb(170, 170, 160), Rgb(44, 44, 40), 3);
  // sandbags along the rim
  for (int i = 0; i < 8; ++i) {
    // Eight sandbags per side: t = 4, 12, …, 60, each centred at t + 3.5.
    double t = 4 + i * 8;
    c.FillEllipse(t + 3.5, 7, 3.6, 2.6, Rgb(176, 156, 112));
    c.FillEllipse(t + 3.5, 57, 3.6, 2.6, Rgb(176, 156, 112));
    c.FillEllipse(7, t + 3.5, 2.6, 3.6, Rgb(176, 156, 112));
    c.FillEllipse(57, t + 3.5, 2.6, 3.6, Rgb(176, 156, 112));
  }
  c.FillCircle(32, 32, 19, Rgb(120, 16, 16));
  c.FillCircle(32, 32, 17, Rgb(200, 36, 30));
  std::vector<paint::Point> star;
  // Ten vertices alternate between the outer radius 14.5 and the inner radius 6. They start
  // straight up at −π/2 and step 36°.
  for (int i = 0; i < 10; ++i) {
    double a = -paint::kPi / 2 + i * paint::kPi / 5;
    double r = i % 2 ? 6.0 : 14.5;
    star.push_back({32 + r * std::cos(a), 32 + r * std::sin(a)});
  }
  c.FillPolygon(star, Rgb(252, 214, 60));
  c.Polygon(star, Rgb(150, 90, 10), 1.0);
  MakeOpaque(px);
  return px;
}

// Ground of one kind is laid in any order of its variants: each variant keeps its own look inside
// but fades, towards its four edges, into the kind's first variant, which tiles with itself. So
// every edge of every variant is the first variant's edge, and any two variants join as that one
// joins itself. The outer two pixels are the first variant's; from 8 pixels in, the variant's own.
Pixels JoinedToFirst(const Pixels& first, const Pixels& own) {
  Pixels px = own;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      // The distance to the nearest border, 0 on the outermost ring.
      const int edge = std::min(std::min(x, kTile - 1 - x), std::min(y, kTile - 1 - y));
      // Edges 0 and 1 give t = 0, and edge 8 and beyond give 1. The smoothstep w softens the ramp:
      // edge 4 gives t = 3/7 ≈ 0.43 and w ≈ 0.39.
      const double t = std::clamp((edge - 1) / 7.0, 0.0, 1.0);
      const double w = t * t * (3 - 2 * t);
      // The blended colour goes through KeepVisibleIn565 again, since the rule applies to every
      // final pixel.
      px[y * kTile + x] = KeepVisibleIn565(paint::Mix(first[y * kTile + x], own[y * kTile + x], w));
    }
  return px;
}

// The variants of a ground kind, each joined to the first.
std::vector<Pixels> GroundVariants(Pixels (*paint)(int), int count) {
  std::vector<Pixels> out;
  // Variant 0 is pushed first, so out[0] exists when the later variants are joined to it.
  for (int v = 0; v < count; ++v) out.push_back(v == 0 ? paint(0) : JoinedToFirst(out[0], paint(v)));
  return out;
}

// width is the source picture's row length in pixels. row and col choose the 32 x 32 block.
Pixels Cut(const Pixels& pic, int width, int row, int col) {
  Pixels px = Blank();
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) px[y * kTile + x] = pic[(row * kTile + y) * width + col * kTile + x];
  return px;
}

// Passability and life follow the kind. Only brick, steel and base set Life; the other kinds keep
// DemoTile's default.
DemoTile Make(const char* cat, const char* group, int row, int col, TileKind kind, Pixels px) {
  DemoTile t;
  t.Category = cat;
  t.Group = group;
  t.Row = row;
  t.Col = col;
  t.Kind = kind;
  switch (kind) {
    case TileKind::Grass: case TileKind::Road: case TileKind::Sand: case TileKind::Paving:
    case TileKind::Trees:
      t.Attributes = kBothPass;
      break;
    case TileKind::Water:
      t.Attributes = kShellsPass;
      break;
    case TileKind::Brick:
      t.Attributes = kNonePass;
      t.Life = kBrickLife;
      break;
    case TileKind::Steel:
      t.Attributes = kNonePass;
      t.Life = kSteelLife;
      break;
    case TileKind::Base:
      t.Attributes = kNonePass;
      t.Life = kBaseLife;
      break;
  }
  t.Pixels = std::move(px);
  return t;
}

}  // namespace

// In 5-6-5 form, red below 8, green below 4 and blue below 8 all truncate to zero, which keyed
// pictures treat as the hole. Such colours get blue raised to 8, so Rgb(3, 2, 5) becomes Rgb(3, 2,
// 8).
uint32_t KeepVisibleIn565(uint32_t rgb) {
  const int r = paint::Red(rgb), g = paint::Green(rgb), b = paint::Blue(rgb);
  if (r >= 8 || g >= 4 || b >= 8) return rgb;
  return Rgb(r, g, 8);
}

std::string DemoTile::Path() const {
  char stream[16];
  // Row 1, Col 0 gives "0100", so the path is Category\Group\0100 with backslash separators.
  std::snprintf(stream, sizeof stream, "%02d%02d", Row, Col);
  return Category + "\\" + Group + "\\" + stream;
}

// The tiles of each category and group are pushed next to each other. WriteTileLibrary relies on
// this, since it groups consecutive tiles.
std::vector<DemoTile> MakeTiles() {
  std::vector<DemoTile> tiles;
  const std::vector<Pixels> grass = GroundVariants(Grass, 3), road = GroundVariants(Road, 2);
  const std::vector<Pixels> sand = GroundVariants(Sand, 2), water = GroundVariants(Water, 2);
  for (int v = 0; v < 3; ++v) tiles.push_back(Make("地面", "草地", 0, v, TileKind::Grass, grass[v]));
  for (int v = 0; v < 2; ++v) tiles.push_back(Make("地面", "道路", 0, v, TileKind::Road, road[v]));
  for (int v = 0; v < 2; ++v) tiles.push_back(Make("地面", "沙地", 0, v, TileKind::Sand, sand[v]));
  tiles.push_back(Make("地面", "石板", 0, 0, TileKind::Paving, Paving()));
  for (int v = 0; v < 2; ++v) tiles.push_back(Make("障碍", "砖墙", 0, v, TileKind::Brick, Brick(v)));
  tiles.push_back(Make("障碍", "钢墙", 0, 0, TileKind::Steel, Steel()));
  for (int v = 0; v < 2; ++v) tiles.push_back(Make("水域", "河水", 0, v, TileKind::Water, water[v]));
  for (int v = 0; v < 2; ++v) tiles.push_back(Make("植被", "树林", 0, v, TileKind::Trees, Trees(v)));
  const Pixels base = BasePicture();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      tiles.push_back(Make("基地", "指挥部", r, c, TileKind::Base, Cut(base, 64, r, c)));
  return tiles;
}

std::string TilePathOf(TileKind kind, int variant) {
  // The static builds the tile set once, on the first call. variant is taken modulo the number of
  // tiles of that kind, so grass variant 5 picks index 2.
  static const std::vector<DemoTile> tiles = MakeTiles();
  std::vector<const DemoTile*> ofKind;
  for (const DemoTile& t : tiles)
    if (t.Kind == kind) ofKind.push_back(&t);
  if (ofKind.empty()) return {};
  return ofKind[static_cast<size_t>(variant) % ofKind.size()]->Path();
}

// folder is joined directly to the file name, so it must end with a separator. Removing the old
// library ignores errors such as the file not existing.
bool WriteTileLibrary(const std::string& folder) {
  uMyTile::Init(folder);
  TileLibFile = folder + "图库.TIL";
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(TileLibFile), ec);  // start from an empty file

  const std::vector<DemoTile> tiles = MakeTiles();
  bool ok = true;
  // i jumps to j, the first tile of the next group.
  for (size_t i = 0; i < tiles.size();) {
    // One picture group at a time: the first tile of the group re-creates its storage.
    TTiles group;
    size_t j = i;
    for (; j < tiles.size() && tiles[j].Category == tiles[i].Category && tiles[j].Group == tiles[i].Group; ++j) {
      const DemoTile& d = tiles[j];
      group.Add();
      TTile* t = group.GetTile(group.Count() - 1);
      // Each tile gets a 32-bit bitmap, filled pixel by pixel from the painted buffer.
      t->Bitmap = image::Dib::Create(kTile, kTile, 32);
      for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) t->Bitmap.SetPixelRGB(x, y, d.Pixels[y * kTile + x]);
      t->Attributes = d.Attributes;
      t->Life = d.Life;
      t->Path = d.Path();
      // Rows and Cols end as the largest index plus one, so the base group becomes 2 x 2.
      group.Rows = std::max(group.Rows, d.Row + 1);
      group.Cols = std::max(group.Cols, d.Col + 1);
    }
    // A failed group is reported and remembered, and the remaining groups are still written.
    if (!group.SaveAll()) {
      std::fprintf(stderr, "make_demo_content: could not write the group %s\\%s into %s\n",
                   tiles[i].Category.c_str(), tiles[i].Group.c_str(), TileLibFile.c_str());
      ok = false;
    }
    i = j;
  }
  // Done runs after every group, whether or not any write failed.
  uMyTile::Done();
  return ok;
}

}  // namespace demo
