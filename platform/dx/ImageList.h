#pragma once
// Named picture lists. An item holds a picture, its pattern size and its transparent colour, and
// draws its patterns (plain, scaled, rotated, rotated and blended) on a surface.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dx/Surface.h"
#include "platform/dx/Types.h"

namespace dx {

class TDXDraw;
class TDXImageList;

class TPictureCollectionItem {
 public:
  explicit TPictureCollectionItem(TDXImageList* owner);
  ~TPictureCollectionItem();
  TPictureCollectionItem(const TPictureCollectionItem&) = delete;
  TPictureCollectionItem& operator=(const TPictureCollectionItem&) = delete;

  std::string Name;
  int PatternWidth = 0;   // 0: the picture's width
  int PatternHeight = 0;  // 0: the picture's height
  bool Transparent = true;
  TColor TransparentColor = clBlack;  // $00BBGGRR
  bool SystemMemory = false;          // kept for the game's settings; changes nothing here

  // The picture. The loaders throw DXError ("Bitmap image is not valid" or the file error) and
  // keep the old picture then. Loading does not rebuild the drawing surface (see Restore).
  void LoadFromFile(const std::string& path);
  void LoadFromBmpBytes(const uint8_t* data, size_t size);
  // Width x height pixels as 0x00RRGGBB, rows top to bottom.
  void LoadFromPixels(int width, int height, const uint32_t* rgb);
  bool HasPicture() const;
  int PictureWidth() const;
  int PictureHeight() const;
  // The palette of a palette picture (0x00RRGGBB); empty for true-colour pictures.
  const std::vector<uint32_t>& PicturePalette() const { return palette_; }
  // Colour of a picture pixel as 0x00RRGGBB (0 outside).
  uint32_t PicturePixel(int x, int y) const;

  // Pattern size: PatternWidth/PatternHeight, or the picture's size where they are 0.
  int Width() const;
  int Height() const;
  // Whole patterns in the picture, counted row by row; 0 without a picture.
  int PatternTotal() const;

  // Rebuilds the drawing surface from the current picture (assigning the item to itself).
  void Restore();
  void FreeSurface();
  bool HasSurface() const { return surface_ != nullptr; }
  // Changes whenever the drawing surface is rebuilt or dropped, and is never the same for two
  // surfaces of any items: a copy made from one surface is never taken for a copy of another.
  uint64_t SurfaceStamp() const { return stamp_; }
  // The plain RGB565 pixels of a pattern on the drawing surface: its top-left pixel, with the
  // row stride in pixels; nullptr without a surface or for a pattern number out of range.
  const uint16_t* PatternPixels(int pattern, int& stride) const;
  // Whether the drawing surface leaves out a colour, and which (RGB565).
  bool SurfaceColorKey(uint16_t& key) const;

  // One pattern with its top-left corner at (X, Y), clipped, the transparent colour left out
  // when Transparent is set. Nothing when there is no drawing surface or the pattern number is
  // out of range.
  void DrawPattern(TDirectDrawSurface& dest, int X, int Y, int Pattern);
  // The pattern stretched into the rectangle (nearest pixel).
  void DrawScaled(TDirectDrawSurface& dest, const TRect& r, int Pattern);
  // The pattern scaled to Width x Height and turned by Angle/256 of a full turn,
  // counter-clockwise on screen for a growing angle, about the pivot that lies CenterX x Width
  // right of and CenterY x Height below its top-left corner; the pivot is placed at (X, Y).
  void DrawRotated(TDirectDrawSurface& dest, int X, int Y, int Width, int Height, int Pattern,
                   double CenterX, double CenterY, int Angle);
  // As DrawRotated, blended with Alpha: 255 opaque, 0 draws nothing.
  void DrawRotatedBlend(TDirectDrawSurface& dest, int X, int Y, int Width, int Height, int Pattern,
                        double CenterX, double CenterY, int Angle, int Alpha);

  TDXImageList* Owner() const { return owner_; }

 private:
  bool PatternRect(int pattern, TRect& r) const;
  void Rotate(TDirectDrawSurface& dest, int X, int Y, int W, int H, int Pattern, double cx,
              double cy, int Angle, int Alpha);
  TDXImageList* owner_;
  SDL_Surface* picture_ = nullptr;  // 32-bit XRGB
  SDL_Surface* surface_ = nullptr;  // RGB565 with colour key (RLE)
  std::vector<uint16_t> plain_;     // the same RGB565 pixels, unencoded
  uint64_t stamp_ = 0;
  std::vector<uint32_t> palette_;
  friend class TDXImageList;
};

class TDXImageList {
 public:
  // A list attached to a display rebuilds its items' drawing surfaces when the display opens and
  // drops them when it closes. A list without a display makes an item's surface as soon as a
  // picture is loaded into it.
  explicit TDXImageList(TDXDraw* display = nullptr);
  ~TDXImageList();
  TDXImageList(const TDXImageList&) = delete;
  TDXImageList& operator=(const TDXImageList&) = delete;

  int Count() const { return int(items_.size()); }
  TPictureCollectionItem& Add();  // a new empty item at the end
  void Delete(int index);         // out of range: nothing
  void Clear();
  // Item by index; nullptr out of range.
  TPictureCollectionItem* PictureAt(int index) const;
  TPictureCollectionItem* operator[](int index) const { return PictureAt(index); }
  // Name lookups ignore ASCII letter case.
  int IndexOfName(const std::string& name) const;
  TPictureCollectionItem* FindPicture(const std::string& name) const;

  // A new item from a plain pixel buffer (0x00RRGGBB rows, as the built-in pictures come); like
  // any loaded picture it draws after the display opens (or after Restore).
  TPictureCollectionItem& AddFromPixels(const std::string& name, int width, int height,
                                        int patternWidth, int patternHeight, bool transparent,
                                        uint32_t transparentRGB, const std::vector<uint32_t>& pixels);

  // Rebuilds or drops the drawing surfaces of every item.
  void Restore();
  void Finalize();
  TDXDraw* Display() const { return display_; }

  // 16 fixed system colours, then the palettes of the pictures, up to 256 entries (0x00RRGGBB,
  // unused entries 0).
  void BuildColorTable();
  uint32_t ColorTable[256] = {};

 private:
  friend class TDXDraw;
  TDXDraw* display_;
  std::vector<std::unique_ptr<TPictureCollectionItem>> items_;
};

}  // namespace dx
