/*
 * Implements the painter declared in Paint.h: colour arithmetic, a seeded xorshift generator,
 * value noise, and a Canvas that paints into a caller's buffer. Each shape method works out its
 * pixel bounds, shifts them by the origin, clips them to the clip rectangle and passes every
 * touched pixel, with a fractional coverage, to Cover. Cover mixes into Rgb buffers and composites
 * "over" into Argb buffers. Noise and the shading methods instead rewrite colours already painted,
 * through ForEachPainted. Flatten and AvoidKey turn a finished Argb buffer into an opaque,
 * colour-keyed picture.
 */
#include "game/builtin/Paint.h"

#include <algorithm>
#include <cmath>

namespace paint {

namespace {
// Rounds half up and pins to 0..255, e.g. 254.6 gives 255 and -3 gives 0.
int ClampByte(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5); }
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Scrambles an integer with alternating shift-xors and multiplies; used as a stateless source of
// pseudo-random values for noise corners and per-pixel jitter.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
// The 5-6-5 form of a colour, as a 16-bit display stores it.
uint32_t To565(uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); }
}  // namespace

// Per channel a + (b - a) * t, rounded, e.g. Mix(0x000000, 0xFF0000, 0.5) gives red 127.5, rounded
// to 128, so 0x800000.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  t = Clamp01(t);
  return Rgb(ClampByte(Red(a) + (Red(b) - Red(a)) * t), ClampByte(Green(a) + (Green(b) - Green(a)) * t),
             ClampByte(Blue(a) + (Blue(b) - Blue(a)) * t));
}
// Rgb clamps each channel again, so Scale(0x804020, 1.5) gives 0xC06030 and factors above 1
// saturate at 255.
uint32_t Scale(uint32_t c, double f) {
  return Rgb(ClampByte(Red(c) * f), ClampByte(Green(c) * f), ClampByte(Blue(c) * f));
}
uint32_t Lighten(uint32_t c, double t) { return Mix(c, 0xFFFFFF, t); }
uint32_t Darken(uint32_t c, double t) { return Mix(c, 0x000000, t); }

// A zero state would stay zero forever; the constructor replaces seed 0 for this reason.
uint32_t Rng::Next() {
  // xorshift32: small, fast and the same everywhere.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}
// Keeps the top 24 bits and multiplies by 2^-24, giving values in [0, 1) that a double holds
// exactly.
double Rng::Uniform() { return (Next() >> 8) * (1.0 / 16777216.0); }
double Rng::Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
// Returns lo when the range is empty or reversed; otherwise Int(1, 6) is 1 + Next() % 6.
int Rng::Int(int lo, int hi) {
  if (hi <= lo) return lo;
  return lo + int(Next() % uint32_t(hi - lo + 1));
}

// Scales the point into cell units, smooths the fractional parts with 3t^2 - 2t^3 and blends four
// hashed corner values bilinearly; e.g. cell 8 and x = 12 give cell 1 with weight 0.5.
double ValueNoise(double x, double y, double cell, uint32_t seed, int period) {
  if (cell <= 0) cell = 1;
  x /= cell;
  y /= cell;
  double fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto corner = [&](int cx, int cy) {
    // Wraps negative cells too: cx = -1 with period 4 becomes (-1 % 4 + 4) % 4 = 3, so the noise
    // tiles every period cells.
    if (period > 0) {
      cx = ((cx % period) + period) % period;
      cy = ((cy % period) + period) % period;
    }
    // Top 24 bits of the hash divided by 2^24 - 1, so corner values span 0..1 inclusive.
    return (Hash(Hash(Hash(seed) + uint32_t(cx)) + uint32_t(cy)) >> 8) / 16777215.0;
  };
  double a = corner(ix, iy), b = corner(ix + 1, iy), c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Negative sizes become 0 and a null buffer gives a 0 x 0 canvas, so the clip is empty and every
// paint call does nothing.
Canvas::Canvas(uint32_t* pixels, int width, int height, BufferKind kind, int stride)
    : px_(pixels), width_(std::max(0, width)), height_(std::max(0, height)),
      stride_(stride > 0 ? stride : std::max(0, width)), kind_(kind) {
  if (!px_) width_ = height_ = 0;
  ResetClip();
}

// The clip always lies inside the buffer with cx1_ >= cx0_; a negative width or height gives an
// empty clip.
void Canvas::SetClip(int x, int y, int w, int h) {
  cx0_ = std::clamp(x, 0, width_);
  cy0_ = std::clamp(y, 0, height_);
  cx1_ = std::clamp(x + std::max(0, w), cx0_, width_);
  cy1_ = std::clamp(y + std::max(0, h), cy0_, height_);
}
void Canvas::ResetClip() { SetClip(0, 0, width_, height_); }

// Reads outside the clip rectangle, not only outside the buffer, return 0.
uint32_t Canvas::Get(int x, int y) const {
  x += ox_;
  y += oy_;
  if (x < cx0_ || y < cy0_ || x >= cx1_ || y >= cy1_) return 0;
  return px_[size_t(y) * stride_ + x];
}
void Canvas::Set(int x, int y, uint32_t value) {
  x += ox_;
  y += oy_;
  if (x < cx0_ || y < cy0_ || x >= cx1_ || y >= cy1_) return;
  px_[size_t(y) * stride_ + x] = value;
}
// Adds the origin here because Cover works in buffer coordinates.
void Canvas::Plot(int x, int y, uint32_t rgb, int opacity, double coverage) {
  Cover(x + ox_, y + oy_, rgb, opacity, coverage);
}

// Effective alpha is coverage times opacity / 255, e.g. half coverage at opacity 255 gives a =
// 0.5.
void Canvas::Cover(int bx, int by, uint32_t rgb, int opacity, double coverage) {
  if (bx < cx0_ || by < cy0_ || bx >= cx1_ || by >= cy1_) return;
  double a = Clamp01(coverage) * std::clamp(opacity, 0, 255) / 255.0;
  if (a <= 0) return;
  uint32_t& d = px_[size_t(by) * stride_ + bx];
  rgb &= 0xFFFFFF;
  // Rgb buffers get a straight mix; the result's top byte is 0.
  if (kind_ == BufferKind::Rgb) {
    d = a >= 1 ? rgb : Mix(d & 0xFFFFFF, rgb, a);
    return;
  }
  // Straight-alpha "over": a = 0.5 onto a transparent pixel gives alpha 128 and exactly the source
  // colour; onto an opaque pixel it gives alpha 255 and an even mix.
  double da = (d >> 24) / 255.0;
  double oa = a + da * (1 - a);
  if (oa <= 0) return;
  double ws = a / oa, wd = da * (1 - a) / oa;
  uint32_t out = Rgb(ClampByte(Red(rgb) * ws + Red(d) * wd), ClampByte(Green(rgb) * ws + Green(d) * wd),
                     ClampByte(Blue(rgb) * ws + Blue(d) * wd));
  d = out | (uint32_t(ClampByte(oa * 255)) << 24);
}

// Writes the raw value over the clip area in buffer coordinates; the origin is ignored and nothing
// is blended.
void Canvas::Clear(uint32_t value) {
  for (int y = cy0_; y < cy1_; ++y)
    for (int x = cx0_; x < cx1_; ++x) px_[size_t(y) * stride_ + x] = value;
}

// Bounds are clipped in buffer coordinates; a zero or negative size paints nothing.
void Canvas::FillRect(int x, int y, int w, int h, uint32_t rgb, int opacity) {
  int x0 = std::max(x + ox_, cx0_), y0 = std::max(y + oy_, cy0_);
  int x1 = std::min(x + ox_ + w, cx1_), y1 = std::min(y + oy_ + h, cy1_);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) Cover(xx, yy, rgb, opacity, 1);
}

// The pen is capped at half the size rounded up. With w = 5, h = 3 and pen 4 it becomes 2, and the
// side bands get h - 2 * pen = -1 rows, so none are drawn.
void Canvas::Rect(int x, int y, int w, int h, uint32_t rgb, int pen, int opacity) {
  if (w <= 0 || h <= 0 || pen <= 0) return;
  pen = std::min({pen, (w + 1) / 2, (h + 1) / 2});
  FillRect(x, y, w, pen, rgb, opacity);
  FillRect(x, y + h - pen, w, pen, rgb, opacity);
  FillRect(x, y + pen, pen, h - 2 * pen, rgb, opacity);
  FillRect(x + w - pen, y + pen, pen, h - 2 * pen, rgb, opacity);
}

// Ring i is inset by i; the loop stops once opposite insets meet. Light owns the top-left corner,
// and dark starts one pixel in so the corners are not painted twice.
void Canvas::Bevel(int x, int y, int w, int h, uint32_t light, uint32_t dark, int pen, int opacity) {
  for (int i = 0; i < pen && 2 * i < w && 2 * i < h; ++i) {
    FillRect(x + i, y + i, w - 2 * i, 1, light, opacity);             // top
    FillRect(x + i, y + i + 1, 1, h - 2 * i - 1, light, opacity);     // left
    FillRect(x + i + 1, y + h - 1 - i, w - 2 * i - 1, 1, dark, opacity);  // bottom
    FillRect(x + w - 1 - i, y + i + 1, 1, h - 2 * i - 2, dark, opacity);  // right
  }
}

// Estimates a signed distance from each pixel centre to the curve. Fills get coverage 0.5 - dist,
// so a centre lying exactly on the edge gets half. Outlines get pen / 2 + 0.5 - |dist|, which is
// why the bounds grow by pen / 2 + 1.
void Canvas::EllipseCoverage(double cx, double cy, double rx, double ry, double pen, bool fill,
                             uint32_t rgb, int opacity) {
  if (rx <= 0 || ry <= 0) return;
  double grow = fill ? 1 : pen / 2 + 1;
  int x0 = std::max(int(std::floor(cx - rx - grow)) + ox_, cx0_);
  int x1 = std::min(int(std::ceil(cx + rx + grow)) + ox_, cx1_);
  int y0 = std::max(int(std::floor(cy - ry - grow)) + oy_, cy0_);
  int y1 = std::min(int(std::ceil(cy + ry + grow)) + oy_, cy1_);
  double irx2 = 1 / (rx * rx), iry2 = 1 / (ry * ry);
  for (int by = y0; by < y1; ++by) {
    double py = by - oy_ + 0.5 - cy;
    for (int bx = x0; bx < x1; ++bx) {
      double px = bx - ox_ + 0.5 - cx;
      double dist;
      // For a circle the distance is exact.
      if (rx == ry) {
        dist = std::sqrt(px * px + py * py) - rx;
      } else {
        // First-order distance to the ellipse: f / |grad f|.
        double f = px * px * irx2 + py * py * iry2 - 1;
        double gx = 2 * px * irx2, gy = 2 * py * iry2;
        double g = std::sqrt(gx * gx + gy * gy);
        // At the centre the gradient vanishes; there the pixel is treated as deep inside.
        dist = g > 1e-9 ? f / g : -std::min(rx, ry);
      }
      double cov = fill ? 0.5 - dist : pen / 2 + 0.5 - std::fabs(dist);
      // Pens thinner than a pixel are capped at their width, so a 0.5 pen paints at most half
      // strength.
      if (!fill && pen < 1) cov = std::min(cov, pen);
      if (cov > 0) Cover(bx, by, rgb, opacity, cov);
    }
  }
}

void Canvas::FillCircle(double cx, double cy, double r, uint32_t rgb, int opacity) {
  EllipseCoverage(cx, cy, r, r, 0, true, rgb, opacity);
}
void Canvas::Circle(double cx, double cy, double r, uint32_t rgb, double pen, int opacity) {
  EllipseCoverage(cx, cy, r, r, pen, false, rgb, opacity);
}
void Canvas::FillEllipse(double cx, double cy, double rx, double ry, uint32_t rgb, int opacity) {
  EllipseCoverage(cx, cy, rx, ry, 0, true, rgb, opacity);
}
void Canvas::Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double pen, int opacity) {
  EllipseCoverage(cx, cy, rx, ry, pen, false, rgb, opacity);
}

// Distance is to the segment, with t clamped to 0..1, which rounds the ends; a zero-length line
// draws a dot of diameter width.
void Canvas::Line(double x0, double y0, double x1, double y1, uint32_t rgb, double width, int opacity) {
  if (width <= 0) return;
  double hw = width / 2;
  int bx0 = std::max(int(std::floor(std::min(x0, x1) - hw - 1)) + ox_, cx0_);
  int bx1 = std::min(int(std::ceil(std::max(x0, x1) + hw + 1)) + ox_, cx1_);
  int by0 = std::max(int(std::floor(std::min(y0, y1) - hw - 1)) + oy_, cy0_);
  int by1 = std::min(int(std::ceil(std::max(y0, y1) + hw + 1)) + oy_, cy1_);
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int by = by0; by < by1; ++by) {
    double py = by - oy_ + 0.5;
    for (int bx = bx0; bx < bx1; ++bx) {
      double px = bx - ox_ + 0.5;
      double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
      double ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
      double cov = hw + 0.5 - std::sqrt(ex * ex + ey * ey);
      if (width < 1) cov = std::min(cov, width);
      if (cov > 0) Cover(bx, by, rgb, opacity, cov);
    }
  }
}

// Samples four sub-scanlines per pixel row. On each, edge crossings are sorted and paired
// (even-odd), and each span adds its fractional width / 4 to acc. For example, span 2.25..4.5 adds
// 0.75/4, 1/4 and 0.5/4 to pixels 2, 3 and 4.
void Canvas::FillPolygon(const std::vector<Point>& pts, uint32_t rgb, int opacity) {
  if (pts.size() < 3) return;
  double minY = pts[0].Y, maxY = pts[0].Y, minX = pts[0].X, maxX = pts[0].X;
  for (const Point& p : pts) {
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
  }
  int y0 = std::max(int(std::floor(minY)) + oy_, cy0_), y1 = std::min(int(std::ceil(maxY)) + oy_, cy1_);
  int x0 = std::max(int(std::floor(minX)) + ox_, cx0_), x1 = std::min(int(std::ceil(maxX)) + ox_, cx1_);
  if (y0 >= y1 || x0 >= x1) return;
  constexpr int kSub = 4;
  std::vector<double> acc(size_t(x1 - x0) + 1);
  std::vector<double> xs;
  for (int by = y0; by < y1; ++by) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int s = 0; s < kSub; ++s) {
      double sy = by - oy_ + (s + 0.5) / kSub;
      xs.clear();
      for (size_t i = 0; i < pts.size(); ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % pts.size()];
        // The half-open test counts a vertex on the scanline once and skips horizontal edges, so
        // the division never meets b.Y == a.Y.
        if ((a.Y <= sy && b.Y > sy) || (b.Y <= sy && a.Y > sy))
          xs.push_back(a.X + (sy - a.Y) * (b.X - a.X) / (b.Y - a.Y) + ox_);
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        double xa = std::max(xs[i], double(x0)), xb = std::min(xs[i + 1], double(x1));
        if (xb <= xa) continue;
        int ia = int(std::floor(xa)), ib = int(std::floor(xb));
        if (ia == ib) {
          acc[size_t(ia - x0)] += (xb - xa) / kSub;
          continue;
        }
        acc[size_t(ia - x0)] += (ia + 1 - xa) / kSub;
        for (int k = ia + 1; k < ib; ++k) acc[size_t(k - x0)] += 1.0 / kSub;
        // ib equals x1 only when the span was clipped at the right bound; that pixel lies outside
        // the clip and is left out.
        if (ib < x1) acc[size_t(ib - x0)] += (xb - ib) / kSub;
      }
    }
    // Ignores tiny accumulated coverage so rounding dust paints nothing.
    for (int bx = x0; bx < x1; ++bx)
      if (acc[size_t(bx - x0)] > 0.001) Cover(bx, by, rgb, opacity, acc[size_t(bx - x0)]);
  }
}

// Closes the outline back to the first corner; with two points the segment is drawn in both
// directions.
void Canvas::Polygon(const std::vector<Point>& pts, uint32_t rgb, double width, int opacity) {
  for (size_t i = 0; i < pts.size() && pts.size() > 1; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % pts.size()];
    Line(a.X, a.Y, b.X, b.Y, rgb, width, opacity);
  }
}

// Each row gets one mixed colour; when h is 1 it is c0.
void Canvas::VerticalGradient(int x, int y, int w, int h, uint32_t c0, uint32_t c1, int opacity) {
  for (int i = 0; i < h; ++i) FillRect(x, y + i, w, 1, Mix(c0, c1, h > 1 ? double(i) / (h - 1) : 0), opacity);
}
void Canvas::HorizontalGradient(int x, int y, int w, int h, uint32_t c0, uint32_t c1, int opacity) {
  for (int i = 0; i < w; ++i) FillRect(x + i, y, 1, h, Mix(c0, c1, w > 1 ? double(i) / (w - 1) : 0), opacity);
}

// Edge coverage is r + 0.5 - d, as for a filled circle; colour and opacity both follow d / r,
// clamped at the rim.
void Canvas::RadialGradient(double cx, double cy, double r, uint32_t inner, uint32_t outer,
                            int innerOpacity, int outerOpacity) {
  if (r <= 0) return;
  int x0 = std::max(int(std::floor(cx - r - 1)) + ox_, cx0_), x1 = std::min(int(std::ceil(cx + r + 1)) + ox_, cx1_);
  int y0 = std::max(int(std::floor(cy - r - 1)) + oy_, cy0_), y1 = std::min(int(std::ceil(cy + r + 1)) + oy_, cy1_);
  for (int by = y0; by < y1; ++by) {
    double py = by - oy_ + 0.5 - cy;
    for (int bx = x0; bx < x1; ++bx) {
      double px = bx - ox_ + 0.5 - cx;
      double d = std::sqrt(px * px + py * py);
      double cov = r + 0.5 - d;
      if (cov <= 0) continue;
      double t = Clamp01(d / r);
      Cover(bx, by, Mix(inner, outer, t), ClampByte(innerOpacity + (outerOpacity - innerOpacity) * t), cov);
    }
  }
}

namespace {
// The callback gets buffer coordinates and the colour without alpha; Argb pixels keep their alpha
// byte and fully transparent ones are skipped.
template <class F>
void ForEachPainted(uint32_t* px, int stride, BufferKind kind, int x0, int y0, int x1, int y1, F f) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t& d = px[size_t(y) * stride + x];
      if (kind == BufferKind::Argb && (d >> 24) == 0) continue;
      uint32_t top = kind == BufferKind::Argb ? (d & 0xFF000000u) : 0;
      d = (f(x, y, d & 0xFFFFFF) & 0xFFFFFF) | top;
    }
}
}  // namespace

// The jitter is hashed from buffer coordinates and the seed, so a repeat call gives the same
// pattern. j lies in -amount..amount, and amount 0 gives j = 0.
void Canvas::Noise(int x, int y, int w, int h, int amount, uint32_t seed) {
  int x0 = std::max(x + ox_, cx0_), y0 = std::max(y + oy_, cy0_);
  int x1 = std::min(x + ox_ + w, cx1_), y1 = std::min(y + oy_ + h, cy1_);
  ForEachPainted(px_, stride_, kind_, x0, y0, x1, y1, [&](int bx, int by, uint32_t c) {
    int j = int(Hash(uint32_t(bx) * 73856093u ^ uint32_t(by) * 19349663u ^ seed * 83492791u) % uint32_t(2 * amount + 1)) - amount;
    return Rgb(Red(c) + j, Green(c) + j, Blue(c) + j);
  });
}
void Canvas::Shade(int x, int y, int w, int h, double factor) { ShadeVertical(x, y, w, h, factor, factor); }
// t is measured from the unclipped rectangle top, so clipping does not shift the ramp.
void Canvas::ShadeVertical(int x, int y, int w, int h, double topFactor, double bottomFactor) {
  int x0 = std::max(x + ox_, cx0_), y0 = std::max(y + oy_, cy0_);
  int x1 = std::min(x + ox_ + w, cx1_), y1 = std::min(y + oy_ + h, cy1_);
  int top = y + oy_;
  ForEachPainted(px_, stride_, kind_, x0, y0, x1, y1, [&](int, int by, uint32_t c) {
    double t = h > 1 ? double(by - top) / (h - 1) : 0;
    return Scale(c, topFactor + (bottomFactor - topFactor) * t);
  });
}

// Source rows are w pixels apart. Source alpha becomes coverage and is multiplied by opacity, and
// each pixel passes through Cover, so the clip applies.
void Canvas::Blit(const uint32_t* src, int w, int h, int x, int y, int opacity) {
  if (!src) return;
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) {
      uint32_t s = src[size_t(sy) * w + sx];
      if ((s >> 24) == 0) continue;
      Cover(x + sx + ox_, y + sy + oy_, s & 0xFFFFFF, opacity, (s >> 24) / 255.0);
    }
}

// Example with key 0x000000: c = 0x030203 matches it in 5-6-5 form, and green 2 becomes (2 & ~3) +
// 4 = 4. That gives 0x030403, whose 6-bit green is 1 rather than 0.
uint32_t AvoidKey(uint32_t c, uint32_t key) {
  c &= 0xFFFFFF;
  key &= 0xFFFFFF;
  if (c != key && To565(c) != To565(key)) return c;
  // One green step of the 5-6-5 form, toward the middle: barely visible, never keyed out.
  int g = Green(c);
  g = g < 128 ? (g & ~3) + 4 : (g | 3) - 4;
  return (c & 0xFF00FF) | (uint32_t(g) << 8);
}

// Pixels with alpha below threshold become the key. The others pass through AvoidKey, which clears
// the alpha byte.
void Flatten(std::vector<uint32_t>& pixels, uint32_t key, int threshold) {
  key &= 0xFFFFFF;
  for (uint32_t& p : pixels) p = int(p >> 24) < threshold ? key : AvoidKey(p, key);
}

}  // namespace paint
