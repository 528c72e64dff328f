#pragma once
// A drawing surface (RGB565 pixels held in an SDL surface) and the canvas that draws text and
// rectangles on it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dx/Types.h"

struct SDL_Surface;

namespace dx {

class TDirectDrawSurface {
 public:
  TDirectDrawSurface();
  TDirectDrawSurface(int width, int height);  // RGB565, all black
  ~TDirectDrawSurface();
  TDirectDrawSurface(const TDirectDrawSurface&) = delete;
  TDirectDrawSurface& operator=(const TDirectDrawSurface&) = delete;

  void SetSize(int width, int height);  // new black pixels
  int Width() const;
  int Height() const;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }

  // Fills the whole surface with a colour ($00BBGGRR).
  void Fill(TColor color);
  // A filled rectangle (right column and bottom row excluded), clipped; inverted draws nothing.
  void FillRect(const TRect& r, TColor color);
  // Darkens a rectangle (clipped like FillRect): every channel keeps (256 - shade) / 256 of its
  // value, shade 0 to 256.
  void DarkenRect(const TRect& r, int shade);

  // Pixels, for tests and tools: 0x00RRGGBB expanded from RGB565 (out of range gives 0) and the
  // raw 565 value.
  uint32_t PixelRGB(int x, int y) const;
  uint16_t Pixel565(int x, int y) const;

  // Saves the pixels as a BMP or (for a name ending in ".png") a PNG file; false on failure.
  bool SaveToFile(const std::string& path) const;

  SDL_Surface* Handle() const { return surface_; }

 private:
  SDL_Surface* surface_ = nullptr;
};

// The RGB565 value of a colour: each channel truncated to 5, 6 and 5 bits.
uint16_t ColorTo565(TColor color);
// 0x00RRGGBB of a 565 value, channels widened by repeating their top bits.
uint32_t RGB565ToRGB(uint16_t v);

enum TBrushStyle { bsSolid, bsClear };

struct TFont {
  std::string Name = "宋体";
  int Size = 12;  // points at 96 DPI: 12 pt is 16 pixels
  TColor Color = clBlack;
};
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

// Text and rectangles on a surface. Fonts come from fontconfig ("宋体" finds SimSun when
// installed, else AR PL UMing); text is drawn on a clear brush when Brush.Style is bsClear,
// otherwise on a filled text box of the brush colour.
class TCanvas {
 public:
  explicit TCanvas(TDirectDrawSurface* surface = nullptr) : surface_(surface) {}
  void SetSurface(TDirectDrawSurface* surface) { surface_ = surface; }
  TDirectDrawSurface* Surface() const { return surface_; }

  TFont Font;
  TBrush Brush;
  TPen Pen;

  // Text with its top-left corner at (X, Y), in Font's colour.
  void TextOut(int X, int Y, const std::string& utf8);
  int TextWidth(const std::string& utf8);
  int TextHeight(const std::string& utf8);
  // Fills with the brush colour (whatever the brush style); right column and bottom row excluded.
  void FillRect(const TRect& r);
  // The outline of (x1, y1)-(x2, y2) with the pen, centred on the rectangle's edge pixels, and
  // its inside filled with the brush unless the brush is clear.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }

 private:
  TDirectDrawSurface* surface_;
};

// The font file fontconfig gives for a family name, with the Song-style fallback; empty when
// no font can be found at all.
std::string FindFontFile(const std::string& family);

}  // namespace dx
