#pragma once
// Text for the scene pictures: glyphs rendered through FreeType from a CJK font that fontconfig
// finds, as coverage masks that the painter then fills, outlines and shadows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/builtin/Paint.h"

namespace demo {

// Coverage 0..1 per pixel; the text's ink lies `Pad` pixels inside every edge.
struct TextMask {
  int W = 0, H = 0, Pad = 0;
  std::vector<float> A;
  float At(int x, int y) const { return x < 0 || y < 0 || x >= W || y >= H ? 0.f : A[y * W + x]; }
  bool Empty() const { return W == 0 || H == 0; }
};

// True when a font with Chinese glyphs was found.
bool HaveTextFont();
// The text at a pixel size (em height), with `pad` pixels of room around it; empty when no font.
TextMask RenderText(const std::string& utf8, int pixelSize, int pad);
// The mask grown by `radius` pixels (an outline around the text when drawn under it).
TextMask Grow(const TextMask& m, double radius);
// Paints the mask with its top-left corner at (x, y); colour(mx, my) gives the colour of each
// mask pixel.
void PaintMask(paint::Canvas& c, const TextMask& m, int x, int y,
               const std::function<uint32_t(int, int)>& colour, int opacity = 255);
void PaintMask(paint::Canvas& c, const TextMask& m, int x, int y, uint32_t colour, int opacity = 255);

}  // namespace demo
