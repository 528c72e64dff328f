#pragma once
// The display: one 1024 x 768 RGB565 back surface, its canvas, opening and closing with their
// events, and presenting the frame through the backend.
#include <functional>
#include <string>
#include <vector>

#include "platform/dx/Backend.h"
#include "platform/dx/Surface.h"

namespace dx {

class TDXImageList;

class TDXDraw {
 public:
  explicit TDXDraw(Backend& backend, int width = 1024, int height = 768, int bitCount = 16);
  ~TDXDraw();
  TDXDraw(const TDXDraw&) = delete;
  TDXDraw& operator=(const TDXDraw&) = delete;

  std::function<void()> OnInitializing;  // just before the display opens
  std::function<void()> OnInitialize;    // the display has opened
  std::function<void()> OnFinalize;      // the display closes

  // Closes the display if open (OnFinalize); OnInitializing; sets up the output, throwing
  // DXError "Display mode cannot be changed (1024x768 16bit)" when it cannot; rebuilds the
  // drawing surfaces of every attached picture list; OnInitialize.
  void OpenDisplay();
  // Drops the attached lists' drawing surfaces and closes the output (OnFinalize when open).
  void Finalize();
  bool Initialized() const { return open_; }
  // Open, not being opened, and the back surface exists.
  bool ReadyToDraw() const { return open_ && !opening_ && !surface_.Empty(); }

  // The back surface exists from construction (drawing on it needs no open display).
  TDirectDrawSurface& Surface() { return surface_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Fills the whole back surface with a colour ($00BBGGRR; the game passes 0).
  void FillSurface(TColor color);
  // A canvas on the back surface (font, brush and pen reset to their defaults) and its release.
  TCanvas& SurfaceCanvas();
  void ReleaseCanvas();
  // Shows the back surface; nothing when the display is not open.
  void PresentFrame();

  uint32_t ColorTable[256] = {};
  uint32_t DefaultColorTable[256] = {};
  void ApplyPalette() {}  // 16-bit output: no palette to set

  Backend& GetBackend() { return backend_; }

 private:
  friend class TDXImageList;
  void Attach(TDXImageList* list);
  void Detach(TDXImageList* list);

  Backend& backend_;
  int width_, height_, bitCount_;
  TDirectDrawSurface surface_;
  TCanvas canvas_;
  bool open_ = false;
  bool opening_ = false;
  std::vector<TDXImageList*> lists_;
};

}  // namespace dx
