/*
 * Keeps each picture as a 32-bit XRGB surface and builds from it, in Restore, an RGB565 drawing
 * surface plus an unencoded copy of the same pixels. DrawPattern blits the drawing surface through
 * SDL. DrawScaled and the rotated draws read the unencoded copy and write 16-bit pixels straight
 * into the destination rows. The list owns its items and is their owner; a loader builds the
 * drawing surface at once only when the list has no display, and otherwise waits for
 * TDXImageList::Restore. A process-wide counter stamps every surface change, so callers can tell
 * when cached pixels are stale.
 */
#include "platform/dx/ImageList.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/dx/DXDraw.h"

namespace dx {

namespace {

// Shared by all items; each FreeSurface and each Restore takes the next value, so no two surfaces
// ever carry the same stamp.
std::atomic<uint64_t> surfaceStamps{0};

// Steps by pitch in bytes, not by width, because SDL may pad each row.
uint16_t* Row565(SDL_Surface* s, int y) {
  return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch);
}

// Exact rounded division by 255 for 0 <= v <= 65535.
inline int Div255(int v) {
  // For example, v = 255 * 255 = 65025 becomes 65153, then 65153 + 254 = 65407, and 65407 >> 8 =
  // 255.
  v += 128;
  return (v + (v >> 8)) >> 8;
}

// Mixes each 565 channel separately, weighted a and 255 - a. The largest product, 63 * 255 =
// 16065, stays within Div255's range. For red 31 over 0 at a = 128: 3968 rounds to 16.
inline uint16_t Blend565(uint16_t src, uint16_t dst, int a) {
  const int ia = 255 - a;
  const int r = Div255(((src >> 11) & 31) * a + ((dst >> 11) & 31) * ia);
  const int g = Div255(((src >> 5) & 63) * a + ((dst >> 5) & 63) * ia);
  const int b = Div255((src & 31) * a + (dst & 31) * ia);
  return uint16_t((r << 11) | (g << 5) | b);
}

}  // namespace

TPictureCollectionItem::TPictureCollectionItem(TDXImageList* owner) : owner_(owner) {}

// The drawing surface goes first; FreeSurface also takes a new stamp.
TPictureCollectionItem::~TPictureCollectionItem() {
  FreeSurface();
  if (picture_) SDL_FreeSurface(picture_);
}

// Reads the whole file into memory; an empty file reaches LoadFromBmpBytes with size 0 and throws
// "not valid".
void TPictureCollectionItem::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DXError("Cannot open file \"" + path + "\". No such file or directory");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoadFromBmpBytes(bytes.data(), bytes.size());
}

void TPictureCollectionItem::LoadFromBmpBytes(const uint8_t* data, size_t size) {
  SDL_Surface* loaded = nullptr;
  if (data && size > 0) {
    // SDL_RWFromConstMem takes an int, so the size is capped at INT_MAX.
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(std::min<size_t>(size, 0x7FFFFFFF)));
    // The 1 makes SDL close the stream whether or not decoding succeeds.
    if (rw) loaded = SDL_LoadBMP_RW(rw, 1);
  }
  if (!loaded) throw DXError("Bitmap image is not valid");
  std::vector<uint32_t> palette;
  // The palette is read before conversion, because the XRGB8888 copy has none; each entry is
  // stored as 0x00RRGGBB.
  if (loaded->format->palette) {
    const SDL_Palette* p = loaded->format->palette;
    for (int i = 0; i < p->ncolors; ++i)
      palette.push_back((uint32_t(p->colors[i].r) << 16) | (uint32_t(p->colors[i].g) << 8) |
                        p->colors[i].b);
  }
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XRGB8888, 0);
  SDL_FreeSurface(loaded);
  // picture_ is replaced only after conversion succeeds, so a throw here keeps the old picture.
  if (!rgb) throw DXError("Bitmap image is not valid");
  if (picture_) SDL_FreeSurface(picture_);
  picture_ = rgb;
  palette_ = std::move(palette);
  // With a display attached, the surface is built when the display opens, through
  // TDXImageList::Restore.
  if (!owner_ || !owner_->Display()) Restore();
}

// Bad sizes, a null buffer or a failed allocation leave the item with no picture, without
// throwing. The top byte of each input pixel is masked off.
void TPictureCollectionItem::LoadFromPixels(int width, int height, const uint32_t* rgb) {
  SDL_Surface* s = nullptr;
  if (width > 0 && height > 0 && rgb) {
    s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    if (s) {
      for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch);
        for (int x = 0; x < width; ++x) row[x] = rgb[size_t(y) * width + x] & 0xFFFFFF;
      }
    }
  }
  if (picture_) SDL_FreeSurface(picture_);
  picture_ = s;
  palette_.clear();
  if (!owner_ || !owner_->Display()) Restore();
}

bool TPictureCollectionItem::HasPicture() const { return picture_ != nullptr; }
int TPictureCollectionItem::PictureWidth() const { return picture_ ? picture_->w : 0; }
int TPictureCollectionItem::PictureHeight() const { return picture_ ? picture_->h : 0; }

// Reads the picture, not the drawing surface, so it works before Restore.
uint32_t TPictureCollectionItem::PicturePixel(int x, int y) const {
  if (!picture_ || x < 0 || y < 0 || x >= picture_->w || y >= picture_->h) return 0;
  const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(picture_->pixels) +
                                                      size_t(y) * picture_->pitch);
  return row[x] & 0xFFFFFF;
}

int TPictureCollectionItem::Width() const { return PatternWidth > 0 ? PatternWidth : PictureWidth(); }
int TPictureCollectionItem::Height() const {
  return PatternHeight > 0 ? PatternHeight : PictureHeight();
}

// Counts from the picture's size, and integer division drops partial patterns: a 100x50 picture
// with 32x32 patterns holds 3 * 1 = 3.
int TPictureCollectionItem::PatternTotal() const {
  const int w = Width(), h = Height();
  if (!picture_ || w <= 0 || h <= 0) return 0;
  return (PictureWidth() / w) * (PictureHeight() / h);
}

// Uses the drawing surface's size, so it fails until Restore has run. Numbers run row by row: on a
// 96x64 surface with 32x32 patterns, pattern 4 is column 1, row 1, at left 32, top 32.
bool TPictureCollectionItem::PatternRect(int pattern, TRect& r) const {
  const int w = Width(), h = Height();
  if (!surface_ || w <= 0 || h <= 0 || pattern < 0) return false;
  const int cols = surface_->w / w, rows = surface_->h / h;
  if (cols <= 0 || rows <= 0 || pattern >= cols * rows) return false;
  r = Bounds((pattern % cols) * w, (pattern / cols) * h, w, h);
  return true;
}

// Also clears plain_ and takes a new stamp, so copies taken from the dropped surface are stale.
void TPictureCollectionItem::FreeSurface() {
  if (surface_) SDL_FreeSurface(surface_);
  surface_ = nullptr;
  plain_.clear();
  stamp_ = ++surfaceStamps;
}

// plain_ has no row padding, so the stride is the surface width in pixels. stride is written only
// on success.
const uint16_t* TPictureCollectionItem::PatternPixels(int pattern, int& stride) const {
  TRect pr;
  if (!PatternRect(pattern, pr) || plain_.empty()) return nullptr;
  stride = surface_->w;
  return plain_.data() + size_t(pr.Top) * size_t(stride) + size_t(pr.Left);
}

// SDL_GetColorKey fails when no key is set. The key fits 16 bits because the surface is RGB565.
bool TPictureCollectionItem::SurfaceColorKey(uint16_t& key) const {
  Uint32 k = 0;
  if (!surface_ || SDL_GetColorKey(surface_, &k) != 0) return false;
  key = uint16_t(k);
  return true;
}

// Freeing first means a failed conversion leaves no surface, with a fresh stamp.
void TPictureCollectionItem::Restore() {
  FreeSurface();
  if (!picture_) return;
  // Two copies of the pixels: the RLE-coded one for plain pattern blits and a plain one that the
  // scaling and turning code reads directly.
  surface_ = SDL_ConvertSurfaceFormat(picture_, SDL_PIXELFORMAT_RGB565, 0);
  if (!surface_) return;
  if (Transparent) {
    // The key is fixed here, so later changes to Transparent or TransparentColor reach DrawPattern
    // only after the next Restore.
    SDL_SetColorKey(surface_, SDL_TRUE, ColorTo565(TransparentColor));
    SDL_SetSurfaceRLE(surface_, 1);
  }
  plain_.assign(size_t(surface_->w) * surface_->h, 0);
  // An RLE surface must be locked before its pixels can be read.
  SDL_LockSurface(surface_);
  for (int y = 0; y < surface_->h; ++y)
    std::copy_n(Row565(surface_, y), surface_->w, plain_.data() + size_t(y) * surface_->w);
  SDL_UnlockSurface(surface_);
  // A second stamp marks the new surface, distinct from the one FreeSurface just took.
  stamp_ = ++surfaceStamps;
}

void TPictureCollectionItem::DrawPattern(TDirectDrawSurface& dest, int X, int Y, int Pattern) {
  TRect pr;
  // SDL_BlitSurface clips to the destination and leaves out the colour key set by Restore.
  if (!dest.Handle() || !PatternRect(Pattern, pr)) return;
  SDL_Rect src{pr.Left, pr.Top, pr.Width(), pr.Height()};
  SDL_Rect dst{X, Y, pr.Width(), pr.Height()};
  SDL_BlitSurface(surface_, &src, dest.Handle(), &dst);
}

// Nearest-pixel mapping. Source offsets come from the unclipped rectangle, so clipping does not
// shift the image. For a pattern 32 wide drawn 64 wide, destination offset 10 reads source column
// 10 * 32 / 64 = 5.
void TPictureCollectionItem::DrawScaled(TDirectDrawSurface& dest, const TRect& r, int Pattern) {
  TRect pr;
  SDL_Surface* d = dest.Handle();
  if (!d || !PatternRect(Pattern, pr) || r.Right <= r.Left || r.Bottom <= r.Top) return;
  const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const int rr = std::min(r.Right, d->w), b = std::min(r.Bottom, d->h);
  if (rr <= l || b <= t) return;
  // 64-bit values keep the offset-times-size products from overflowing.
  const int64_t rw = r.Width(), rh = r.Height();
  const int sw = surface_->w;
  // Unlike DrawPattern, this reads Transparent and TransparentColor as they are now.
  const bool keyed = Transparent;
  const uint16_t key = ColorTo565(TransparentColor);
  for (int y = t; y < b; ++y) {
    const int sy = pr.Top + int((y - r.Top) * int64_t(pr.Height()) / rh);
    const uint16_t* srow = plain_.data() + size_t(sy) * sw;
    uint16_t* drow = Row565(d, y);
    for (int x = l; x < rr; ++x) {
      const uint16_t p = srow[pr.Left + int((x - r.Left) * int64_t(pr.Width()) / rw)];
      if (!keyed || p != key) drow[x] = p;
    }
  }
}

void TPictureCollectionItem::DrawRotated(TDirectDrawSurface& dest, int X, int Y, int W, int H,
                                         int Pattern, double CenterX, double CenterY, int Angle) {
  Rotate(dest, X, Y, W, H, Pattern, CenterX, CenterY, Angle, 255);
}

void TPictureCollectionItem::DrawRotatedBlend(TDirectDrawSurface& dest, int X, int Y, int W, int H,
                                              int Pattern, double CenterX, double CenterY,
                                              int Angle, int Alpha) {
  // Alpha above 255 is clamped to opaque.
  if (Alpha <= 0) return;
  Rotate(dest, X, Y, W, H, Pattern, CenterX, CenterY, Angle, std::min(Alpha, 255));
}

void TPictureCollectionItem::Rotate(TDirectDrawSurface& dest, int X, int Y, int W, int H,
                                    int Pattern, double cx, double cy, int Angle, int Alpha) {
  TRect pr;
  SDL_Surface* d = dest.Handle();
  if (!d || !PatternRect(Pattern, pr) || W <= 0 || H <= 0) return;
  // The corners are turned first to bound the region of the screen the pattern can cover.
  const double c = TableCos(Angle), s = TableSin(Angle);
  const double px = cx * W, py = cy * H;  // pivot inside the scaled pattern
  // Corners of the scaled pattern about the pivot, turned on screen (y down):
  // x' = x c + y s, y' = -x s + y c.
  const double xs[4] = {-px, W - px, -px, W - px};
  const double ys[4] = {-py, -py, H - py, H - py};
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (int i = 0; i < 4; ++i) {
    const double tx = xs[i] * c + ys[i] * s, ty = -xs[i] * s + ys[i] * c;
    minX = std::min(minX, tx); maxX = std::max(maxX, tx);
    minY = std::min(minY, ty); maxY = std::max(maxY, ty);
  }
  // Skips huge sizes whose bounds would overflow the int conversions below.
  const double lim = 1e6;
  if (std::abs(minX) > lim || std::abs(maxX) > lim || std::abs(minY) > lim || std::abs(maxY) > lim)
    return;
  // One pixel of margin on each side covers rounding at the edges.
  const int l = std::max(0, int(std::floor(X + minX)) - 1);
  const int t = std::max(0, int(std::floor(Y + minY)) - 1);
  const int r = std::min(d->w, int(std::ceil(X + maxX)) + 1);
  const int b = std::min(d->h, int(std::ceil(Y + maxY)) + 1);
  if (r <= l || b <= t) return;
  // Walk each row in 16.16 fixed point through the pattern's own pixels.
  const double kx = double(pr.Width()) / W, ky = double(pr.Height()) / H;
  const double one = 65536.0;
  // One screen pixel to the right adds c * kx to u and s * ky to v. With no turn (c = 1), W twice
  // the pattern width gives kx = 0.5, so du = 32768 and each pattern pixel covers two screen
  // pixels.
  const int64_t du = int64_t(std::llround(c * kx * one)), dv = int64_t(std::llround(s * ky * one));
  const int64_t pw16 = int64_t(pr.Width()) << 16, ph16 = int64_t(pr.Height()) << 16;
  const int sw = surface_->w;
  const uint16_t* base = plain_.data() + size_t(pr.Top) * sw + pr.Left;
  const bool keyed = Transparent;
  const uint16_t key = ColorTo565(TransparentColor);
  for (int y = t; y < b; ++y) {
    uint16_t* drow = Row565(d, y);
    // Sample at pixel centres.
    const double oy = y + 0.5 - Y;
    const double ox = l + 0.5 - X;
    // Back from the screen to the pattern: the inverse turn.
    int64_t u = int64_t(std::floor(((ox * c - oy * s) + px) * kx * one));
    int64_t v = int64_t(std::floor(((ox * s + oy * c) + py) * ky * one));
    for (int x = l; x < r; ++x, u += du, v += dv) {
      // Screen pixels inside the bounding box but outside the turned pattern are skipped.
      if (u < 0 || v < 0 || u >= pw16 || v >= ph16) continue;
      const uint16_t p = base[size_t(v >> 16) * sw + size_t(u >> 16)];
      if (keyed && p == key) continue;
      // Alpha 255 writes the pixel directly; a lower Alpha blends it over what the destination
      // already holds.
      drow[x] = Alpha >= 255 ? p : Blend565(p, drow[x], Alpha);
    }
  }
}

// The display is told about the list, and the destructor tells it again when the list goes.
TDXImageList::TDXImageList(TDXDraw* display) : display_(display) {
  if (display_) display_->Attach(this);
}

TDXImageList::~TDXImageList() {
  if (display_) display_->Detach(this);
}

TPictureCollectionItem& TDXImageList::Add() {
  // Items live behind unique_ptr, so their addresses survive growth of the vector. A pointer stays
  // valid until Delete or Clear destroys that item.
  items_.push_back(std::make_unique<TPictureCollectionItem>(this));
  return *items_.back();
}

void TDXImageList::Delete(int index) {
  // Later items move down one index.
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TDXImageList::Clear() { items_.clear(); }

TPictureCollectionItem* TDXImageList::PictureAt(int index) const {
  return index >= 0 && index < Count() ? items_[index].get() : nullptr;
}

// With duplicate names, the first match wins. -1 makes FindPicture return nullptr through
// PictureAt's range check.
int TDXImageList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameNameAscii(items_[i]->Name, name)) return i;
  return -1;
}

TPictureCollectionItem* TDXImageList::FindPicture(const std::string& name) const {
  return PictureAt(IndexOfName(name));
}

TPictureCollectionItem& TDXImageList::AddFromPixels(const std::string& name, int width, int height,
                                                    int patternWidth, int patternHeight,
                                                    bool transparent, uint32_t transparentRGB,
                                                    const std::vector<uint32_t>& pixels) {
  TPictureCollectionItem& item = Add();
  item.Name = name;
  // The properties are set before loading, so the immediate Restore of a list without a display
  // already uses them.
  item.PatternWidth = patternWidth;
  item.PatternHeight = patternHeight;
  item.Transparent = transparent;
  item.TransparentColor = RGBToColor(transparentRGB);
  // A buffer shorter than width * height leaves the item without a picture, with no error.
  if (width > 0 && height > 0 && pixels.size() >= size_t(width) * size_t(height))
    item.LoadFromPixels(width, height, pixels.data());
  return item;
}

void TDXImageList::Restore() {
  for (auto& i : items_) i->Restore();
}

void TDXImageList::Finalize() {
  // Pictures stay, so a later Restore can rebuild every surface.
  for (auto& i : items_) i->FreeSurface();
}

void TDXImageList::BuildColorTable() {
  static const uint32_t kSystem[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  // Palettes are appended in item order without removing duplicates. After 16 system colours, a
  // 256-colour palette adds only its first 240 entries, and the return ends both loops.
  std::fill(std::begin(ColorTable), std::end(ColorTable), 0u);
  int n = 0;
  for (uint32_t c : kSystem) ColorTable[n++] = c;
  for (auto& item : items_) {
    for (uint32_t c : item->PicturePalette()) {
      if (n >= 256) return;
      ColorTable[n++] = c;
    }
  }
}

}  // namespace dx
