// Effects: the help plane with its turning propeller, its missile, the round shells, the three
// explosions (fire that grows, breaks up and fades to smoke) and the snow flakes.
#include <cmath>

#include "game/builtin/ArtCommon.h"

namespace builtin_art {
namespace {

// ---- help plane: seen from above, flying right ----
Sprite PlanePattern(int k) {
  Sprite s(48, 32);
  Canvas c = s.Paint();
  const uint32_t body = 0x7C8A48, dark = 0x4E5A2C, light = 0xA8B870;
  // Tail plane and fin.
  c.FillPolygon({{4, 9}, {10, 10}, {12, 14}, {12, 18}, {10, 22}, {4, 23}, {3, 21}, {3, 11}}, body);
  c.Line(4, 10.5, 4, 21.5, dark, 1.2);
  // Main wings, swept slightly, with darker trailing edges.
  c.FillPolygon({{26, 1}, {30, 1}, {33, 13}, {33, 19}, {30, 31}, {26, 31}, {22, 19}, {22, 13}}, body);
  c.FillPolygon({{26, 1}, {28, 1}, {24, 13}, {22, 13}}, light);
  c.FillPolygon({{26, 31}, {28, 31}, {24, 19}, {22, 19}}, dark);
  // Fuselage.
  c.FillEllipse(24, 16, 19, 3.6, body);
  c.FillEllipse(24, 15, 17, 1.6, light);
  c.FillEllipse(24, 17.6, 17, 1.0, dark);
  // Roundels on the wings.
  for (double y : {6.5, 25.5}) {
    c.FillCircle(28, y, 2.8, 0x2850B0);
    c.FillCircle(28, y, 1.7, 0xF0F0F0);
    c.FillCircle(28, y, 0.8, 0xD02820);
  }
  // Cockpit glass and the spinner.
  c.FillEllipse(33, 16, 3.6, 2.0, 0x2C5C90);
  c.FillEllipse(33.8, 15.4, 1.6, 0.8, 0xB0E0FF);
  c.FillEllipse(43.2, 16, 2.2, 2.0, 0xD0D0D0);
  // Three propeller blades turning in the plane across the flight path: seen from above each
  // blade shows as a line whose length follows its angle; 30 degrees per pattern.
  for (int b = 0; b < 3; ++b) {
    double a = (k * 30 + b * 120) * kPi / 180;
    double y = 16 + 13.5 * std::cos(a);
    double x = 45.2 + 1.2 * std::sin(a);
    c.Line(45, 16, x, y, 0x383838, 1.8);
    c.Line(45, 16, (x + 45) / 2, (y + 16) / 2, 0x707070, 1.0);
  }
  c.FillCircle(45.5, 16, 1.3, 0xE8C040);
  Outline(s, 0x1E2210);
  return s;
}

// ---- the plane's missile: pointing right, the exhaust flame flickers ----
Sprite MissilePattern(int k) {
  Sprite s(40, 6);
  Canvas c = s.Paint();
  // Flame.
  double len = k ? 6 : 9;
  c.FillPolygon({{9, 1.2}, {9, 4.8}, {9 - len, 3}}, 0xFF7018);
  c.FillPolygon({{9, 2}, {9, 4}, {9 - len * 0.6, 3}}, 0xFFE070);
  // Body, fins and the red warhead.
  c.FillRect(9, 1, 24, 4, 0xD8D8D0);
  c.FillRect(9, 1, 24, 1, 0xF4F4F0);
  c.FillRect(9, 4, 24, 1, 0x909088);
  c.FillPolygon({{9, 0}, {14, 1}, {14, 5}, {9, 6}}, 0x606870);
  c.FillRect(22, 1, 1, 4, 0x404040);
  c.FillPolygon({{33, 1}, {38, 2.3}, {40, 3}, {38, 3.7}, {33, 5}}, 0xD02818);
  c.FillRect(33, 1, 2, 1, 0xF06050);
  Harden(s);
  return s;
}

// ---- round shells: a hot ball with a glint that moves between the two patterns ----
Sprite ShellPattern(int size, int k) {
  Sprite s(size, size);
  Canvas c = s.Paint();
  double r = size / 2.0, cx = r, cy = r;
  c.FillCircle(cx, cy, r - 0.2, k ? 0xB83808 : 0xC84A10);
  c.RadialGradient(cx - r * 0.15, cy - r * 0.15, r * 0.85, k ? 0xFFFFE0 : 0xFFF0A0, k ? 0xFF8C20 : 0xFF7010);
  if (size >= 16) {
    c.Circle(cx, cy, r - 0.8, k ? 0xFFB040 : 0xE05810, size / 16.0);
    double ga = (k ? 200 : 225) * kPi / 180;
    c.FillCircle(cx + r * 0.45 * std::cos(ga), cy + r * 0.45 * std::sin(ga), r * 0.2, 0xFFFFFF);
  } else {
    c.FillRect(k ? 3 : 2, k ? 2 : 2, 2, 2, 0xFFFFF0);
  }
  Harden(s);
  return s;
}

// ---- explosions ----
struct FirePalette {
  uint32_t Core, Hot, Flame, Ember, Smoke;
};

uint32_t FireColour(const FirePalette& p, double heat, double age) {
  // heat 1 is the white core, 0 the edge; old fire is darker and turns to smoke.
  if (heat > 0.82) return Mix(p.Hot, p.Core, (heat - 0.82) / 0.18);
  if (heat > 0.55) return Mix(p.Flame, p.Hot, (heat - 0.55) / 0.27);
  if (heat > 0.3) return Mix(Mix(p.Ember, p.Smoke, age * 0.6), p.Flame, (heat - 0.3) / 0.25);
  return Mix(p.Ember, p.Smoke, 0.3 + age * 0.7);
}

Sprite ExplosionPattern(int size, int frame, int frames, const FirePalette& pal, uint32_t seed, bool debris) {
  Sprite s(size, size);
  double t = frames > 1 ? double(frame) / (frames - 1) : 0;  // 0 first flash .. 1 last smoke
  double c0 = size / 2.0;
  double radius = size * 0.5 * (0.38 + 0.6 * std::pow(t, 0.6));
  double intensity = 1.15 - 0.55 * t;    // how hot the centre still is
  double cutoff = 0.08 + 0.1 * t;   // higher: the cloud breaks up
  double cell = size / 6.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double dx = x + 0.5 - c0, dy = y + 0.5 - c0;
      double d = std::sqrt(dx * dx + dy * dy) / radius;
      double n = paint::ValueNoise(x, y, cell, seed + frame * 31) * 0.6 +
                 paint::ValueNoise(x, y, cell / 2.5, seed * 7 + frame) * 0.4;
      double heat = (1 - d) * intensity + (n - 0.5) * (0.55 + 0.4 * t);
      if (t > 0.5) heat -= (1 - d) * (t - 0.5) * 0.8;  // the core burns out first
      if (heat < cutoff || d > 1.05) continue;
      s.Px[size_t(y) * size + x] = 0xFF000000u | FireColour(pal, std::min(1.0, heat + 0.1 * (1 - t)), t);
    }
  if (debris) {
    // Flying sparks and fragments that travel outward with the frames.
    Canvas c = s.Paint();
    paint::Rng rng(seed);
    for (int i = 0; i < 10; ++i) {
      double a = rng.Range(0, 2 * kPi), v = rng.Range(0.55, 0.95);
      double r1 = size * 0.5 * v * (0.3 + 0.7 * t), r0 = r1 - size * 0.08;
      double x1 = c0 + r1 * std::cos(a), y1 = c0 + r1 * std::sin(a);
      c.Line(c0 + r0 * std::cos(a), c0 + r0 * std::sin(a), x1, y1, t < 0.6 ? 0xFFD060 : 0xA04010, 1.3);
      if (i % 3 == 0) c.FillCircle(x1, y1, 1.3, t < 0.6 ? 0xFFF0B0 : 0x705040);
    }
    Harden(s);
  }
  return s;
}

std::vector<Sprite> Explosion(int size, int frames, const FirePalette& pal, uint32_t seed, bool debris) {
  std::vector<Sprite> v;
  for (int f = 0; f < frames; ++f) v.push_back(ExplosionPattern(size, f, frames, pal, seed, debris));
  return v;
}

// ---- snow flakes ----
Sprite Crystal(int w, int h, int style) {
  Sprite s(w, h);
  Canvas c = s.Paint();
  double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0 - 1;
  const uint32_t ice = 0xF4FAFF, blue = 0xB8DCF8;
  if (style == 2) {
    // A soft, round flake.
    c.FillCircle(cx, cy, r * 0.62, 0xC8E0F4);
    c.FillCircle(cx - 0.8, cy - 0.8, r * 0.48, 0xE4F0FC);
    c.FillCircle(cx - 1.6, cy - 1.6, r * 0.22, 0xFFFFFF);
    for (int i = 0; i < 6; ++i) {
      double a = i * kPi / 3 + 0.3;
      c.FillCircle(cx + r * 0.62 * std::cos(a), cy + r * 0.62 * std::sin(a), r * 0.2, 0xDCECFA);
    }
    Harden(s);
    return s;
  }
  for (int i = 0; i < 6; ++i) {
    double a = i * kPi / 3 + (style ? kPi / 6 : 0);
    double ex = cx + r * std::cos(a), ey = cy + r * std::sin(a);
    c.Line(cx, cy, ex, ey, blue, 2.2);
    c.Line(cx, cy, ex, ey, ice, 1.1);
    for (double f : style ? std::vector<double>{0.6} : std::vector<double>{0.45, 0.72}) {
      double bx = cx + r * f * std::cos(a), by = cy + r * f * std::sin(a);
      double bl = r * (style ? 0.38 : 0.28);
      for (double side : {-1.0, 1.0}) {
        double ba = a + side * kPi / 3;
        c.Line(bx, by, bx + bl * std::cos(ba), by + bl * std::sin(ba), ice, 1.1);
      }
    }
  }
  c.FillCircle(cx, cy, style ? 2.6 : 1.8, ice);
  if (style) c.FillCircle(cx, cy, 1.2, blue);
  Harden(s);
  return s;
}

}  // namespace

std::vector<BuiltinPicture> EffectPictures() {
  std::vector<BuiltinPicture> out;
  out.push_back(MakeStrip("HelpPlane", {PlanePattern(0), PlanePattern(1), PlanePattern(2), PlanePattern(3)}, 0x000000));
  out.push_back(MakeStrip("Mission", {MissilePattern(0), MissilePattern(1)}, 0x000000));
  for (int size : {8, 16, 24})
    out.push_back(MakeStrip("BulletSize" + std::to_string(size), {ShellPattern(size, 0), ShellPattern(size, 1)}, 0x000000));
  const FirePalette fire{0xFFFFE8, 0xFFE050, 0xFF8A18, 0xB02A08, 0x4A4440};
  const FirePalette red{0xFFF0D0, 0xFF9A40, 0xF03018, 0x8C0C10, 0x402A2C};
  out.push_back(MakeStrip("Explosion", Explosion(32, 4, fire, 11, false), 0x000000));
  out.push_back(MakeStrip("ExplosionRed", Explosion(32, 5, red, 23, false), 0x000000));
  out.push_back(MakeStrip("BigExplosion", Explosion(64, 6, fire, 37, true), 0x000000));
  out.push_back(MakeStrip("Snow0", {Crystal(26, 24, 0)}, 0x000000, true));
  out.push_back(MakeStrip("Snow1", {Crystal(26, 24, 1)}, 0x000000, true));
  out.push_back(MakeStrip("snow2", {Crystal(23, 23, 2)}, 0x000000, true));
  return out;
}

}  // namespace builtin_art
