#pragma once
// Checks a frame for text written the way the game writes it: a coloured copy on top of a black
// copy one pixel off diagonally.
#include <string>

#include "platform/dx/Surface.h"

namespace dxtest {

// The glyphs of `text` (font "宋体" at `size` points) are rendered alone; then every pixel they
// cover fully must show `top` in the frame, with the copy's top-left corner at (x, y), and every
// pixel the black copy covers fully, where the top copy does not reach, must be black; the black
// copy lies `shadow` pixels right and down of the top one (1, or -1 for left and up). So the
// check fails when the shadow is missing, when it lies on top, or when either copy is moved.
// Returns "" when the frame shows that text there, else what differs first.
inline std::string ShadowedTextMismatch(const dx::TDirectDrawSurface& frame, int x, int y,
                                        const std::string& text, int size, int shadow = 1,
                                        dx::TColor top = dx::clYellow) {
  dx::TDirectDrawSurface alone(8, 8);
  dx::TCanvas measure(&alone);
  measure.Font.Name = "宋体";
  measure.Font.Size = size;
  const int w = measure.TextWidth(text) + 4, h = measure.TextHeight(text) + 4;
  if (w <= 4 || h <= 4) return "no font for the text";
  alone.SetSize(w, h);
  dx::TCanvas c(&alone);
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = size;
  c.Font.Color = top;
  c.TextOut(0, 0, text);
  const uint32_t topRGB = dx::RGB565ToRGB(dx::ColorTo565(top));
  const auto full = [&](int px, int py) { return alone.PixelRGB(px, py) == topRGB; };
  const auto touched = [&](int px, int py) {
    return px >= 0 && py >= 0 && px < w && py < h && alone.PixelRGB(px, py) != 0;
  };
  int tops = 0, shadows = 0;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      if (!full(px, py)) continue;
      const auto where = [](int fx, int fy) { return " at (" + std::to_string(fx) + ", " + std::to_string(fy) + ")"; };
      if (frame.PixelRGB(x + px, y + py) != topRGB) return "the top copy is missing" + where(x + px, y + py);
      ++tops;
      const int sx = px + shadow, sy = py + shadow;
      if (touched(sx, sy)) continue;
      if (frame.PixelRGB(x + sx, y + sy) != 0) return "the black copy is missing" + where(x + sx, y + sy);
      ++shadows;
    }
  if (tops == 0 || shadows == 0) return "the text has no fully covered pixels";
  return "";
}

}  // namespace dxtest
