#pragma once
// A small software painter over a caller's pixel buffer: rectangles, circles and ellipses,
// lines, polygons, gradients, noise and shading, all clipped to the buffer (and to an optional
// clip rectangle), with anti-aliased edges for the curved and slanted shapes.
//
// Colours are always given as 0x00RRGGBB plus a separate opacity 0..255 (255 = opaque).
// The buffer is one of two kinds:
//   Rgb  - every pixel is opaque 0x00RRGGBB; painting with opacity < 255 mixes into it and the
//          top byte is written as 0.
//   Argb - every pixel is 0xAARRGGBB with straight (not premultiplied) alpha; painting composites
//          "over" it, so a fresh all-zero buffer is fully transparent. Flatten() turns it into an
//          opaque picture with a colour key.
// Coordinates: pixel (x, y) covers the square [x, x+1) x [y, y+1); shapes taking doubles use
// those continuous coordinates (a circle centred at (16, 16) with radius 8 covers pixels 8..23).
#include <cstdint>
#include <numbers>
#include <vector>

namespace paint {

inline constexpr double kPi = std::numbers::pi;

// ---- colours (0x00RRGGBB) ----
constexpr uint32_t Rgb(int r, int g, int b) {
  return (uint32_t(r < 0 ? 0 : r > 255 ? 255 : r) << 16) |
         (uint32_t(g < 0 ? 0 : g > 255 ? 255 : g) << 8) | uint32_t(b < 0 ? 0 : b > 255 ? 255 : b);
}
constexpr int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
constexpr int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
constexpr int Blue(uint32_t c) { return int(c & 0xFF); }
constexpr int Alpha(uint32_t argb) { return int(argb >> 24); }
// a + (b - a) * t per channel, t clamped to 0..1.
uint32_t Mix(uint32_t a, uint32_t b, double t);
// Each channel multiplied by factor (> 1 brightens, clamped to 255).
uint32_t Scale(uint32_t c, double factor);
// Mixes toward white / black by t (0..1).
uint32_t Lighten(uint32_t c, double t);
uint32_t Darken(uint32_t c, double t);

// Deterministic pseudo-random numbers (the same seed gives the same pictures on every run).
class Rng {
 public:
  explicit Rng(uint32_t seed = 1) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next();
  double Uniform();                     // [0, 1)
  double Range(double lo, double hi);   // [lo, hi)
  int Int(int lo, int hi);              // [lo, hi] inclusive
 private:
  uint32_t state_;
};

// Smooth value noise in 0..1 at a continuous point; `cell` is the feature size in pixels.
// Tiles seamlessly when `period` (in cells, > 0) is given.
double ValueNoise(double x, double y, double cell, uint32_t seed, int period = 0);

struct Point {
  double X = 0, Y = 0;
};

enum class BufferKind { Rgb, Argb };

class Canvas {
 public:
  // Paints into pixels[y * stride + x]; stride defaults to width. The buffer must outlive the canvas.
  Canvas(uint32_t* pixels, int width, int height, BufferKind kind = BufferKind::Rgb, int stride = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  BufferKind Kind() const { return kind_; }

  // Drawing origin: every coordinate below is shifted by it. The clip rectangle is in buffer
  // coordinates (before the origin shift) and always lies inside the buffer.
  void SetOrigin(int x, int y) { ox_ = x; oy_ = y; }
  void SetClip(int x, int y, int w, int h);
  void ResetClip();

  // Raw pixel access in drawing coordinates (origin applied, clipped). Get gives 0 outside.
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t value);  // writes value as given (Argb: include the alpha byte)
  // Paints one pixel with colour and opacity scaled by coverage (0..1).
  void Plot(int x, int y, uint32_t rgb, int opacity = 255, double coverage = 1.0);

  // Fills the whole clip area with a raw value (Argb: 0 makes it transparent).
  void Clear(uint32_t value = 0);

  // Rectangles: integer pixels, w x h starting at (x, y). The outline is `pen` pixels wide,
  // inside the rectangle.
  void FillRect(int x, int y, int w, int h, uint32_t rgb, int opacity = 255);
  void Rect(int x, int y, int w, int h, uint32_t rgb, int pen = 1, int opacity = 255);
  // Light top-left and dark bottom-right edges `pen` pixels wide (a raised or sunken look).
  void Bevel(int x, int y, int w, int h, uint32_t light, uint32_t dark, int pen = 1, int opacity = 255);

  // Circles and ellipses (continuous coordinates, anti-aliased edges). The outline is centred
  // on the radius and `pen` wide.
  void FillCircle(double cx, double cy, double r, uint32_t rgb, int opacity = 255);
  void Circle(double cx, double cy, double r, uint32_t rgb, double pen = 1, int opacity = 255);
  void FillEllipse(double cx, double cy, double rx, double ry, uint32_t rgb, int opacity = 255);
  void Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double pen = 1, int opacity = 255);

  // A straight line of the given width with round ends (continuous coordinates).
  void Line(double x0, double y0, double x1, double y1, uint32_t rgb, double width = 1, int opacity = 255);
  // Polygon by its corners (even-odd rule, anti-aliased); the outline joins the corners with lines.
  void FillPolygon(const std::vector<Point>& pts, uint32_t rgb, int opacity = 255);
  void Polygon(const std::vector<Point>& pts, uint32_t rgb, double width = 1, int opacity = 255);

  // Gradients over a rectangle: from c0 at the top (left) edge to c1 at the bottom (right) edge.
  void VerticalGradient(int x, int y, int w, int h, uint32_t c0, uint32_t c1, int opacity = 255);
  void HorizontalGradient(int x, int y, int w, int h, uint32_t c0, uint32_t c1, int opacity = 255);
  // A disc whose colour runs from `inner` at the centre to `outer` at radius r; opacity likewise
  // runs from innerOpacity to outerOpacity (a soft glow when outerOpacity is 0).
  void RadialGradient(double cx, double cy, double r, uint32_t inner, uint32_t outer,
                      int innerOpacity = 255, int outerOpacity = 255);

  // Changes the colours already painted in a rectangle (transparent Argb pixels stay so):
  // Noise adds a per-pixel brightness jitter of +-amount (0..255); Shade multiplies brightness
  // by factor; ShadeVertical runs the factor from top to bottom.
  void Noise(int x, int y, int w, int h, int amount, uint32_t seed);
  void Shade(int x, int y, int w, int h, double factor);
  void ShadeVertical(int x, int y, int w, int h, double topFactor, double bottomFactor);

  // Composites another Argb buffer (w x h pixels) at (x, y) with extra opacity.
  void Blit(const uint32_t* src, int w, int h, int x, int y, int opacity = 255);

 private:
  void Cover(int bx, int by, uint32_t rgb, int opacity, double coverage);  // buffer coordinates
  void EllipseCoverage(double cx, double cy, double rx, double ry, double pen, bool fill,
                       uint32_t rgb, int opacity);
  uint32_t* px_;
  int width_, height_, stride_;
  BufferKind kind_;
  int ox_ = 0, oy_ = 0;
  int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;  // clip, [cx0, cx1) x [cy0, cy1)
};

// Turns an Argb buffer into an opaque 0x00RRGGBB picture: pixels with alpha below `threshold`
// become `key`; the rest keep their colour, and any that equals `key` by chance (also in the
// 5-6-5 form of a 16-bit display) is moved one step off it so it never disappears.
void Flatten(std::vector<uint32_t>& pixels, uint32_t key, int threshold = 128);

// The nearest colour to c that differs from key in 8-bit and in 5-6-5 form (c itself when it
// already does).
uint32_t AvoidKey(uint32_t c, uint32_t key);

}  // namespace paint
