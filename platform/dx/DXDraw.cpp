/*
 * Owns the back surface and its canvas, and opens, closes and presents the output through the
 * backend. Attached picture lists rebuild their drawing surfaces on every open and drop them on
 * every close. Drawing on the surface needs no open display; presenting does.
 */
#include "platform/dx/DXDraw.h"

#include <algorithm>
#include <cstdio>

#include "platform/dx/ImageList.h"

namespace dx {

TDXDraw::TDXDraw(Backend& backend, int width, int height, int bitCount)
    : backend_(backend),
      width_(width),
      height_(height),
      bitCount_(bitCount),
      surface_(width, height),
      canvas_(&surface_) {}

TDXDraw::~TDXDraw() {
  // Each list still attached is told the display is gone, so none refers back to it after
  // destruction.
  for (TDXImageList* l : lists_) l->display_ = nullptr;
  if (open_) backend_.CloseDisplay();
}

void TDXDraw::Attach(TDXImageList* list) { lists_.push_back(list); }

void TDXDraw::Detach(TDXImageList* list) {
  lists_.erase(std::remove(lists_.begin(), lists_.end(), list), lists_.end());
}

void TDXDraw::OpenDisplay() {
  // Reopening closes first: OnFinalize runs and the lists drop their surfaces before the new open.
  Finalize();
  if (OnInitializing) OnInitializing();
  // opening_ keeps ReadyToDraw false while the output and lists are rebuilt; after a failure open_
  // stays false.
  opening_ = true;
  if (!backend_.OpenDisplay(width_, height_, bitCount_)) {
    opening_ = false;
    char msg[96];
    std::snprintf(msg, sizeof msg, "Display mode cannot be changed (%dx%d %dbit)", width_, height_,
                  bitCount_);
    throw DXError(msg);
  }
  if (surface_.Width() != width_ || surface_.Height() != height_) surface_.SetSize(width_, height_);
  for (TDXImageList* l : lists_) l->Restore();
  opening_ = false;
  open_ = true;
  if (OnInitialize) OnInitialize();
}

void TDXDraw::Finalize() {
  if (!open_) return;
  if (OnFinalize) OnFinalize();
  for (TDXImageList* l : lists_) l->Finalize();
  backend_.CloseDisplay();
  open_ = false;
}

void TDXDraw::FillSurface(TColor color) { surface_.Fill(color); }

TCanvas& TDXDraw::SurfaceCanvas() {
  canvas_.SetSurface(&surface_);
  // Each call resets font, brush and pen, so settings from an earlier drawing do not carry over.
  canvas_.Font = TFont{};
  canvas_.Brush = TBrush{};
  canvas_.Pen = TPen{};
  return canvas_;
}

void TDXDraw::ReleaseCanvas() {}

void TDXDraw::PresentFrame() {
  if (open_) backend_.Present(surface_.Handle());
}

}  // namespace dx
