/*
 * Wraps one SDL surface that is always created in 16-bit RGB565 format, with the colour
 * conversions the drawing methods share. Every method checks surface_ for null first, so a
 * zero-sized surface, or one SDL failed to create, reads as 0 x 0, draws nothing and saves
 * nothing.
 */
#include "platform/dx/Surface.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

namespace dx {

uint16_t ColorTo565(TColor color) {
  // Game colours keep red in the low byte. For example, clRed 0x0000FF gives r = 255, and 255 >> 3
  // = 31 lands in the top five bits as 0xF800.
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint32_t RGB565ToRGB(uint16_t v) {
  const uint32_t r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
  // Copying the top bits into the freed low bits makes full scale widen to full scale. For
  // example, r5 = 31 gives 248 | 7 = 255, and 0 stays 0.
  const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
  return (r << 16) | (g << 8) | b;
}

TDirectDrawSurface::TDirectDrawSurface() = default;

TDirectDrawSurface::TDirectDrawSurface(int width, int height) { SetSize(width, height); }

TDirectDrawSurface::~TDirectDrawSurface() {
  if (surface_) SDL_FreeSurface(surface_);
}

void TDirectDrawSurface::SetSize(int width, int height) {
  // The old pixels are freed before the size is checked, so SetSize(0, 0) leaves an empty surface
  // rather than the previous one.
  if (surface_) SDL_FreeSurface(surface_);
  surface_ = nullptr;
  if (width <= 0 || height <= 0) return;
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 16, SDL_PIXELFORMAT_RGB565);
  if (surface_) SDL_FillRect(surface_, nullptr, 0);
}

int TDirectDrawSurface::Width() const { return surface_ ? surface_->w : 0; }
int TDirectDrawSurface::Height() const { return surface_ ? surface_->h : 0; }

void TDirectDrawSurface::Fill(TColor color) {
  if (surface_) SDL_FillRect(surface_, nullptr, ColorTo565(color));
}

void TDirectDrawSurface::FillRect(const TRect& r, TColor color) {
  if (!surface_ || r.Right <= r.Left || r.Bottom <= r.Top) return;
  // Clipping happens after the inverted-rectangle test. For example, (-5, 0, 10, 10) on an 8 x 8
  // surface fills the whole surface.
  const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const int rr = std::min(r.Right, surface_->w), b = std::min(r.Bottom, surface_->h);
  if (rr <= l || b <= t) return;
  SDL_Rect sr{l, t, rr - l, b - t};
  SDL_FillRect(surface_, &sr, ColorTo565(color));
}

void TDirectDrawSurface::DarkenRect(const TRect& r, int shade) {
  if (!surface_) return;
  const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const int rr = std::min(r.Right, surface_->w), b = std::min(r.Bottom, surface_->h);
  // Only 2-byte pixels are handled, since the loop treats each row as uint16_t values.
  if (rr <= l || b <= t || surface_->format->BytesPerPixel != 2) return;
  if (SDL_LockSurface(surface_) != 0) return;
  // Shade is clamped to 0..256. For example, shade 64 gives keep 192, and a red of 31 becomes 31 *
  // 192 >> 8 = 23.
  const uint32_t keep = uint32_t(256 - std::clamp(shade, 0, 256));
  for (int y = t; y < b; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                            size_t(y) * surface_->pitch);
    for (int x = l; x < rr; ++x) {
      const uint32_t p = row[x];
      const uint32_t red = ((p >> 11) & 31) * keep >> 8, green = ((p >> 5) & 63) * keep >> 8;
      const uint32_t blue = (p & 31) * keep >> 8;
      row[x] = uint16_t(red << 11 | green << 5 | blue);
    }
  }
  SDL_UnlockSurface(surface_);
}

uint16_t TDirectDrawSurface::Pixel565(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return 0;
  // Rows are stepped by pitch, not width * 2, because SDL may pad each row.
  const auto* row = static_cast<const uint8_t*>(surface_->pixels) + size_t(y) * surface_->pitch;
  return reinterpret_cast<const uint16_t*>(row)[x];
}

uint32_t TDirectDrawSurface::PixelRGB(int x, int y) const { return RGB565ToRGB(Pixel565(x, y)); }

bool TDirectDrawSurface::SaveToFile(const std::string& path) const {
  if (!surface_) return false;
  // The extension test ignores case, so ".PNG" also saves as PNG. Every other name, including a
  // short one, saves as BMP.
  const bool png = path.size() >= 4 && SDL_strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
  if (png) return IMG_SavePNG(surface_, path.c_str()) == 0;
  return SDL_SaveBMP(surface_, path.c_str()) == 0;
}

}  // namespace dx
