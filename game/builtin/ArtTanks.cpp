// Tanks: the player's, the four enemy kinds and the boss, each in four directions with five
// patterns (0/1 tread phases, 2 damaged, 3/4 shielded), the blink-in sparkle and the panel's
// life icons. Every tank is drawn facing up and turned by exact quarter turns.
#include <cmath>

#include "game/builtin/ArtCommon.h"

namespace builtin_art {
namespace {

constexpr uint32_t kInk = 0x141414;  // outline of every tank

struct TankStyle {
  uint32_t Hull, Turret, Tread, Trim;
  int TreadW = 7;       // width of each tread
  int HullHalf = 7;     // hull half width
  int TreadTop = 3, TreadBottom = 29;
  int HullTop = 6, HullBottom = 27;
  double TurretR = 6;
  double BarrelW = 3;
  double BarrelTop = 0.5;
  int Barrels = 1;
  bool Boss = false;
  bool Player = false;
};

enum class Look { Normal, Damaged, Shielded };

void DrawTread(Canvas& c, int x, const TankStyle& st, int phase) {
  int top = st.TreadTop, h = st.TreadBottom - st.TreadTop, w = st.TreadW;
  c.FillRect(x, top, w, h, st.Tread);
  // Track links move two pixels between the two phases.
  uint32_t link = Lighten(st.Tread, 0.35), gap = Darken(st.Tread, 0.45);
  for (int y = top - 4 + phase * 2; y < top + h; y += 4) {
    if (y >= top + 1 && y < top + h - 1) c.FillRect(x + 1, y, w - 2, 1, link);
    if (y + 1 >= top + 1 && y + 1 < top + h - 1) c.FillRect(x + 1, y + 1, w - 2, 1, gap);
  }
  c.FillRect(x + w / 2, top + 1, 1, h - 2, Darken(st.Tread, 0.3));  // guide teeth
  c.Rect(x, top, w, h, Darken(st.Tread, 0.55));
  // Rounded ends.
  c.Set(x, top, 0);
  c.Set(x + w - 1, top, 0);
  c.Set(x, top + h - 1, 0);
  c.Set(x + w - 1, top + h - 1, 0);
}

void DrawBody(Sprite& s, const TankStyle& st, int phase) {
  Canvas c = s.Paint();
  int hl = 16 - st.HullHalf, hw = 2 * st.HullHalf;
  DrawTread(c, hl - st.TreadW + 2, st, phase);
  DrawTread(c, 16 + st.HullHalf - 2, st, phase);

  // Hull: a lit top-left, a shaded bottom-right, a lighter front plate, engine grille at the rear.
  int ht = st.HullTop, hh = st.HullBottom - st.HullTop;
  c.VerticalGradient(hl, ht, hw, hh, Lighten(st.Hull, 0.18), Darken(st.Hull, 0.22));
  c.FillRect(hl + 1, ht + 1, hw - 2, 2, Lighten(st.Hull, 0.3));
  for (int y = st.HullBottom - 5; y < st.HullBottom - 1; y += 2) c.FillRect(hl + 3, y, hw - 6, 1, Darken(st.Hull, 0.45));
  c.Bevel(hl, ht, hw, hh, Lighten(st.Hull, 0.45), Darken(st.Hull, 0.5));
  if (st.Boss) {
    // Angled armour skirts with spikes: the boss fills its whole square.
    uint32_t armour = Darken(st.Hull, 0.15);
    c.FillPolygon({{0.5, 6}, {5, 3}, {5, 28}, {0.5, 25}}, armour);
    c.FillPolygon({{31.5, 6}, {27, 3}, {27, 28}, {31.5, 25}}, armour);
    for (double y : {8.0, 15.5, 23.0}) {
      c.FillPolygon({{0.5, y - 1.5}, {-0.5, y}, {0.5, y + 1.5}}, st.Trim);
      c.FillPolygon({{31.5, y - 1.5}, {32.5, y}, {31.5, y + 1.5}}, st.Trim);
      c.FillCircle(3, y, 1.2, Lighten(armour, 0.4));
      c.FillCircle(29, y, 1.2, Lighten(armour, 0.4));
    }
    c.FillRect(8, 4, 16, 2, st.Trim);
    c.FillRect(9, 26, 4, 2, st.Trim);
    c.FillRect(19, 26, 4, 2, st.Trim);
  } else if (st.Player) {
    c.FillRect(hl + 2, st.HullBottom - 7, hw - 4, 1, st.Trim);  // a white band: our side
  } else {
    c.FillRect(hl + 2, ht + 4, 2, hh - 10, st.Trim);
    c.FillRect(16 + st.HullHalf - 4, ht + 4, 2, hh - 10, st.Trim);
  }

  // Barrel(s), then the turret over their root.
  double tcx = 16, tcy = 17.5;
  for (int b = 0; b < st.Barrels; ++b) {
    double bx = st.Barrels == 1 ? tcx : tcx + (b == 0 ? -2.6 : 2.6);
    double w = st.BarrelW;
    uint32_t metal = Darken(st.Turret, 0.35);
    c.FillRect(int(std::lround(bx - w / 2)), int(st.BarrelTop), int(w), int(tcy - st.BarrelTop), metal);
    c.FillRect(int(std::lround(bx - w / 2)), int(st.BarrelTop), 1, int(tcy - st.BarrelTop), Lighten(metal, 0.35));
    c.FillRect(int(std::lround(bx - w / 2)) - 1, int(st.BarrelTop), int(w) + 2, 3, Darken(metal, 0.35));
  }
  c.FillCircle(tcx + 0.8, tcy + 0.8, st.TurretR, Darken(st.Hull, 0.55));  // shadow on the hull
  c.FillCircle(tcx, tcy, st.TurretR, st.Turret);
  c.RadialGradient(tcx - st.TurretR * 0.3, tcy - st.TurretR * 0.3, st.TurretR * 0.65, Lighten(st.Turret, 0.45),
                   st.Turret, 255, 0);
  c.Circle(tcx, tcy, st.TurretR - 0.5, Darken(st.Turret, 0.45), 1);
  if (st.Boss) {
    c.FillCircle(tcx, tcy - 2.5, 1.8, 0xFF3020);  // red sensor eye
    c.FillCircle(tcx - 0.5, tcy - 3, 0.7, 0xFFC0A0);
    c.FillCircle(tcx, tcy + 2.5, 1.5, Darken(st.Turret, 0.5));
  } else {
    c.FillCircle(tcx + 1.8, tcy + 1.8, 1.7, Darken(st.Turret, 0.4));  // hatch
    c.FillCircle(tcx + 1.5, tcy + 1.5, 0.8, Lighten(st.Turret, 0.3));
  }
  Outline(s, kInk);
  FillHoles(s, kInk);
}

void DrawDamage(Sprite& s, int phase) {
  Canvas c = s.Paint();
  paint::Rng rng(977);
  // Scorch marks and a crack on the hull.
  for (int i = 0; i < 5; ++i) {
    double x = rng.Range(10, 22), y = rng.Range(8, 26);
    if (s.Opaque(int(x), int(y))) c.FillCircle(x, y, rng.Range(1.2, 2.4), 0x2A2018, 200);
  }
  c.Line(11, 9, 14, 13, 0x201810, 1);
  c.Line(14, 13, 13, 16, 0x201810, 1);
  // Flames licking from the engine deck and a plume of smoke trailing behind.
  c.FillCircle(17.5, 23, 2.6, 0xE04010);
  c.FillCircle(17.2, 23.4, 1.7, 0xFF9020);
  c.FillCircle(17, 23.8, 0.9, 0xFFE070);
  double sx = phase ? 1 : 0;
  c.FillCircle(13 + sx, 26, 3.2, 0x5A5A5A);
  c.FillCircle(18 - sx, 28.5, 3.0, 0x707070);
  c.FillCircle(12.5 + sx, 30, 2.2, 0x8C8C8C);
  c.FillCircle(12.2 + sx, 25.3, 1.4, 0x9A9A9A);
  c.FillCircle(17.4 - sx, 27.6, 1.2, 0xB0B0B0);
  Harden(s);
}

void DrawShield(Sprite& s, int phase) {
  Canvas c = s.Paint();
  // A cool tint on the tank, then a bright shield ring with sparkles that pulse between patterns.
  for (uint32_t& p : s.Px)
    if (p >> 24) p = (p & 0xFF000000u) | Mix(p & 0xFFFFFF, 0x80F0FF, 0.28);
  double r = phase ? 13.6 : 14.6;
  c.Circle(16, 16, r, phase ? 0x40C8FF : 0x9CF4FF, 1.4);
  c.Circle(16, 16, r - 1.6, phase ? 0x2070C0 : 0x2C9CD8, 0.9);
  for (int i = 0; i < 4; ++i) {
    double a = (i * 90 + (phase ? 45 : 20)) * kPi / 180;
    double x = 16 + r * std::cos(a), y = 16 + r * std::sin(a);
    c.Line(x - 2.2, y, x + 2.2, y, 0xFFFFFF, 1);
    c.Line(x, y - 2.2, x, y + 2.2, 0xFFFFFF, 1);
  }
  Harden(s);
}

Sprite DrawTankUp(const TankStyle& st, int pattern) {
  static constexpr int kPhase[5] = {0, 1, 0, 0, 1};
  Sprite s(32, 32);
  DrawBody(s, st, kPhase[pattern]);
  if (pattern == 1) {
    // A small exhaust puff: this frame is shared by the healthy and the damaged cycles.
    Canvas c = s.Paint();
    c.FillCircle(20.5, 28.5, 1.6, 0x6E6E6E);
    c.FillCircle(21.5, 30, 1.2, 0x8A8A8A);
    Harden(s);
  }
  if (pattern == 2) DrawDamage(s, 0);
  if (pattern >= 3) DrawShield(s, pattern - 3);
  return s;
}

// Four pictures (Up, Down, Left, Right) of 5 patterns for a tank style.
void AddTank(std::vector<BuiltinPicture>& out, const std::string& stem, const TankStyle& st, uint32_t key) {
  std::vector<Sprite> up, down, left, right;
  for (int p = 0; p < 5; ++p) {
    Sprite s = DrawTankUp(st, p);
    down.push_back(Rotate180(s));
    left.push_back(RotateCCW(s));
    right.push_back(RotateCW(s));
    up.push_back(std::move(s));
  }
  out.push_back(MakeStrip(stem + "Up", up, key));
  out.push_back(MakeStrip(stem + "Down", down, key));
  out.push_back(MakeStrip(stem + "Left", left, key));
  out.push_back(MakeStrip(stem + "Right", right, key));
}

TankStyle PlayerStyle() {
  TankStyle s{0xD8A828, 0xE8C048, 0x4A4438, 0xF4F4F0};
  s.Player = true;
  return s;
}

TankStyle EnemyStyle(int kind) {
  switch (kind) {
    case 0: {  // the common tank: olive green
      TankStyle s{0x5CA03C, 0x78BC50, 0x3C4030, 0x2E5A1A};
      return s;
    }
    case 1: {  // the fast one: red, slim, long gun
      TankStyle s{0xC03428, 0xD85040, 0x443432, 0xF0C040};
      s.HullHalf = 6;
      s.TreadW = 6;
      s.TurretR = 5;
      s.BarrelW = 2;
      s.HullTop = 7;
      s.HullBottom = 26;
      return s;
    }
    case 2: {  // the gunner with medium shells: blue, wide turret
      TankStyle s{0x3060C0, 0x4C7CDC, 0x343C4C, 0xC8D8F0};
      s.TurretR = 7;
      s.BarrelW = 4;
      s.BarrelTop = 1.5;
      return s;
    }
    default: {  // the heavy one with large shells: violet, broad hull, thick gun
      TankStyle s{0x7840A8, 0x9058C0, 0x3A3040, 0xE0A0F0};
      s.HullHalf = 8;
      s.TreadW = 8;
      s.TreadTop = 2;
      s.TreadBottom = 30;
      s.HullTop = 5;
      s.HullBottom = 28;
      s.TurretR = 7.5;
      s.BarrelW = 5;
      s.BarrelTop = 1;
      return s;
    }
  }
}

TankStyle BossStyle() {
  TankStyle s{0x4A4E58, 0x5C6270, 0x2A2A30, 0xC02018};
  s.Boss = true;
  s.HullHalf = 9;
  s.TreadW = 7;
  s.TreadTop = 1;
  s.TreadBottom = 31;
  s.HullTop = 4;
  s.HullBottom = 29;
  s.TurretR = 7.5;
  s.BarrelW = 3;
  s.BarrelTop = 0;
  s.Barrels = 2;
  return s;
}

Sprite Downsample2(const Sprite& s) {
  Sprite r(s.W / 2, s.H / 2);
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      double a = 0, rr = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        uint32_t p = s.Px[size_t(2 * y + k / 2) * s.W + 2 * x + k % 2];
        double pa = (p >> 24) / 255.0;
        a += pa;
        rr += paint::Red(p) * pa;
        g += paint::Green(p) * pa;
        b += paint::Blue(p) * pa;
      }
      if (a <= 0) continue;
      r.Px[size_t(y) * r.W + x] = paint::Rgb(int(rr / a), int(g / a), int(b / a)) | (uint32_t(a / 4 * 255) << 24);
    }
  return r;
}

Sprite SmallTank(bool offering) {
  TankStyle st = PlayerStyle();
  st.BarrelW = 4;
  st.TurretR = 7;
  if (offering) {
    st.Hull = 0xE05890;
    st.Turret = 0xF07CA8;
    st.Trim = 0xFFFFFF;
  }
  Sprite big(32, 32);
  DrawBody(big, st, 0);
  Sprite s = Downsample2(big);
  Harden(s, 100);
  if (offering) {
    // A small heart: this life is on offer to the partner.
    Canvas c = s.Paint();
    c.FillCircle(11.2, 11.5, 1.6, 0xFF2040);
    c.FillCircle(13.8, 11.5, 1.6, 0xFF2040);
    c.FillPolygon({{9.6, 12}, {15.4, 12}, {12.5, 15.5}}, 0xFF2040);
    c.FillCircle(10.9, 11.1, 0.5, 0xFFC0C8);
    Harden(s);
  }
  return s;
}

Sprite BlinkPattern(int k) {
  Sprite s(32, 32);
  Canvas c = s.Paint();
  auto star = [&](double r, double rot, uint32_t col) {
    std::vector<Point> pts;
    for (int i = 0; i < 8; ++i) {
      double a = rot + i * kPi / 4;
      double rr = i % 2 ? r * 0.28 : r;
      pts.push_back({16 + rr * std::cos(a), 16 + rr * std::sin(a)});
    }
    c.FillPolygon(pts, col);
  };
  if (k == 0) {
    star(7, -kPi / 2, 0x7CE0FF);
    star(4, -kPi / 2, 0xFFFFFF);
    for (int i = 0; i < 4; ++i) c.FillCircle(16 + 11 * std::cos(i * kPi / 2 + kPi / 4), 16 + 11 * std::sin(i * kPi / 2 + kPi / 4), 1.3, 0xB0F0FF);
  } else if (k == 1) {
    star(11, -kPi / 4, 0x50B8F0);
    star(6, -kPi / 4, 0xE8FAFF);
    c.Circle(16, 16, 9, 0x90E0FF, 1);
    for (int i = 0; i < 8; ++i) c.FillCircle(16 + 13 * std::cos(i * kPi / 4), 16 + 13 * std::sin(i * kPi / 4), 1.1, 0xFFFFFF);
  } else {
    c.Circle(16, 16, 13.5, 0x60C8FF, 1.6);
    c.Circle(16, 16, 10.5, 0x2C88D0, 1);
    star(5, -kPi / 2, 0xFFFFFF);
    for (int i = 0; i < 8; ++i) c.FillCircle(16 + 13.5 * std::cos(i * kPi / 4 + kPi / 8), 16 + 13.5 * std::sin(i * kPi / 4 + kPi / 8), 1.4, 0xFFFFFF);
  }
  Harden(s);
  return s;
}

}  // namespace

std::vector<BuiltinPicture> TankPictures() {
  std::vector<BuiltinPicture> out;
  out.push_back(MakeStrip("Blink", {BlinkPattern(0), BlinkPattern(1), BlinkPattern(2)}, 0x000000));
  AddTank(out, "MyTank", PlayerStyle(), 0x000000);
  for (int kind = 0; kind < 4; ++kind) AddTank(out, "Tank" + std::to_string(kind + 1), EnemyStyle(kind), 0x000000);
  {
    std::vector<Sprite> boss;
    for (int p = 0; p < 5; ++p) boss.push_back(DrawTankUp(BossStyle(), p));
    // The boss faces down, toward the players, where it spawns; its shells are aimed anyway.
    for (Sprite& s : boss) s = Rotate180(s);
    out.push_back(MakeStrip("EnemyBoss", boss, 0xFFFFFF));
  }
  BuiltinPicture small1 = MakeStrip("SmallTank1", {SmallTank(true)}, 0x000000, true);
  BuiltinPicture small2 = MakeStrip("SmallTank2", {SmallTank(false)}, 0x000000, true);
  small1.PatternWidth = small1.PatternHeight = 16;
  small2.PatternWidth = small2.PatternHeight = 16;
  out.push_back(small1);
  out.push_back(small2);
  return out;
}

}  // namespace builtin_art
