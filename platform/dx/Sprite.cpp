/*
 * Keeps a tree of sprites rooted at a TSpriteEngine, and stores each sprite's position, box size
 * and collidable flag in a slot taken from the engine's chunks so that collision scans can walk
 * compact memory. Each parent holds its children in creation order in children_ and in z order in
 * drawList_: Move walks the first, Draw walks the second and culls against drawRect_, which
 * DrawAll sets first. CheckCollisions walks the slot chunks when no sprite is nested below the top
 * level, and walks the tree otherwise. MarkDead queues a sprite, FreeDead deletes the queued
 * sprites, and RecycleChunks then moves chunks with no live slot to the pool. TBackgroundSprite
 * keeps a chip map and a solidity map, and draws them cell by cell or from a cached tiled copy.
 */
#include "platform/dx/Sprite.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dx/DXDraw.h"

namespace dx {

namespace {

// Positions are kept within +-2^30 when turned into pixels, so that adding a box size cannot
// overflow.
constexpr double kPosLimit = 1073741824.0;

// Truncation toward zero.
inline int TruncPos(double v) {
  // In range this is plain truncation, so -2.7 gives -2; a NaN fails both comparisons and reaches
  // the next line, and infinities clamp below.
  if (v > -kPosLimit && v < kPosLimit) return int(v);
  // NaN is the only value unequal to itself.
  if (!(v == v)) return 0;
  return v > 0 ? int(kPosLimit) : -int(kPosLimit);
}

// Rounding to the nearest integer, halves to the even one.
int RoundPos(double v) {
  if (!(v == v)) return 0;
  // Clamping comes after rounding, so 1073741823.6 rounds to 2^30 and is returned as the limit.
  const double r = std::nearbyint(v);
  if (r >= kPosLimit) return int(kPosLimit);
  if (r <= -kPosLimit) return -int(kPosLimit);
  return int(r);
}

// Only the match nearest the back is removed; a pointer that is absent leaves the vector
// unchanged.
void EraseOne(std::vector<TSprite*>& v, TSprite* s) {
  // Searched from the back: the sprites freed most often are the newest.
  for (size_t i = v.size(); i-- > 0;) {
    if (v[i] == s) {
      v.erase(v.begin() + i);
      return;
    }
  }
}

}  // namespace

// ---- TSprite ----

TSpriteSlot* TSprite::AcquireSlot(TSprite* parent) {
  // With no parent, or a parent that has no engine, the slot comes from the heap with no chunk
  // set, and the destructor deletes it rather than handing it back.
  TSpriteEngine* e = nullptr;
  if (parent) {
    e = dynamic_cast<TSpriteEngine*>(parent);
    if (!e) e = parent->OwnerEngine;
  }
  if (!e) return new TSpriteSlot();
  return e->NewSlot();
}

TSprite::TSprite(TSprite* AParent)
    : slot_(AcquireSlot(AParent)),
      Parent(AParent),
      Collidable(slot_->Collidable),
      PosX(slot_->PosX),
      PosY(slot_->PosY),
      BoxWidth(slot_->BoxWidth),
      BoxHeight(slot_->BoxHeight) {
  // FastScan uses this back pointer to get from a slot to its sprite.
  slot_->sprite = this;
  if (!Parent) return;
  OwnerEngine = dynamic_cast<TSpriteEngine*>(Parent);
  if (!OwnerEngine) OwnerEngine = Parent->OwnerEngine;
  // nested_ counts the sprites that are not direct children of the engine; while it is nonzero
  // CheckCollisions cannot take the chunk scan.
  topLevel_ = Parent == OwnerEngine;
  if (OwnerEngine && !topLevel_) ++OwnerEngine->nested_;
  Parent->children_.push_back(this);
  // The child goes into the parent's draw list at its z-order place, and spriteCount_ counts every
  // sprite under the engine.
  Parent->InsertDraw(this);
  if (OwnerEngine) ++OwnerEngine->spriteCount_;
}

TSprite::~TSprite() {
  // Children go first, while this sprite is still linked, so each child unlinks from a parent and
  // engine that still exist.
  ClearChildren();
  TSpriteEngine* e = OwnerEngine;
  if (e && e != this) e->SpriteFreed(this);
  Unlink();
  // A slot taken from a chunk is only marked free; its memory is reused once the chunk is rewound
  // or pooled.
  if (slot_->chunk && e) e->FreeSlot(slot_);
  else delete slot_;
}

// Reverses the counts the constructor made. When the parent is clearing_, the list erasures are
// skipped because ClearChildren pops its children itself and empties drawList_ afterwards.
void TSprite::Unlink() {
  if (OwnerEngine) {
    // Taking the entry off dead_ here is what lets FreeDead's loop end.
    if (deadMarked_) EraseOne(OwnerEngine->dead_, this);
    if (OwnerEngine != this) --OwnerEngine->spriteCount_;
    if (Parent && !topLevel_) --OwnerEngine->nested_;
  }
  if (Parent && !Parent->clearing_) {
    EraseOne(Parent->children_, this);
    EraseOne(Parent->drawList_, this);
  }
  Parent = nullptr;
}

void TSprite::HandleCollision(TSprite*, bool&) {}
void TSprite::DrawSelf() {}
void TSprite::MoveSelf(int) {}
TRect TSprite::GetBounds() const { return BoxRect(); }
bool TSprite::AcceptsCollision(TSprite*) { return true; }

// The engine's own position is not added: its children are placed on the display.
double TSprite::WorldX() const {
  // A child at PosX 5 under a parent at PosX 10 that sits directly under the engine has WorldX 15.
  double x = PosX;
  for (const TSprite* p = Parent; p && p != OwnerEngine; p = p->Parent) x += p->PosX;
  return x;
}

double TSprite::WorldY() const {
  double y = PosY;
  for (const TSprite* p = Parent; p && p != OwnerEngine; p = p->Parent) y += p->PosY;
  return y;
}

TRect TSprite::BoxRect() const {
  // A top-level sprite has no ancestors to add, so its own position is used without the walk.
  const bool top = Parent == OwnerEngine;
  const int l = TruncPos(top ? PosX : WorldX()), t = TruncPos(top ? PosY : WorldY());
  return Rect(l, t, l + BoxWidth, t + BoxHeight);
}

inline TRect TSprite::ScanBounds() const {
  // With plainBounds_ the box is position plus size, taken inline for top-level sprites; otherwise
  // the virtual GetBounds decides.
  if (plainBounds_ && topLevel_) {
    const int l = TruncPos(PosX), t = TruncPos(PosY);
    return TRect{l, t, l + BoxWidth, t + BoxHeight};
  }
  return plainBounds_ ? BoxRect() : GetBounds();
}

void TSprite::InsertDraw(TSprite* child) {
  // The child goes before the first sibling with an equal or higher z, so among equal z it draws
  // first, that is underneath: inserting z 1 into [0,1,1,2] puts it at index 1.
  auto it = std::find_if(drawList_.begin(), drawList_.end(),
                         [&](TSprite* s) { return s->zOrder_ >= child->zOrder_; });
  drawList_.insert(it, child);
}

void TSprite::RemoveDraw(TSprite* child) { EraseOne(drawList_, child); }

void TSprite::SetZOrder(int value) {
  // Remove and reinsert keep drawList_ sorted; an unchanged value keeps the sprite's place among
  // equals.
  if (value == zOrder_) return;
  if (Parent) Parent->RemoveDraw(this);
  zOrder_ = value;
  if (Parent) Parent->InsertDraw(this);
}

void TSprite::MarkDead() {
  // The flag keeps a sprite from being queued twice, so FreeDead deletes it only once.
  if (deadMarked_) return;
  deadMarked_ = true;
  if (OwnerEngine) OwnerEngine->dead_.push_back(this);
}

TSprite* TSprite::ChildAt(int index) const {
  // The index is checked against ChildCount before children_ is read, and a bad index throws with
  // the index in the message.
  if (index < 0 || index >= ChildCount())
    throw DXError("List index out of bounds (" + std::to_string(index) + ")");
  return children_[index];
}

void TSprite::ClearChildren() {
  // Last created first; the children leave the lists wholesale.
  clearing_ = true;
  while (!children_.empty()) {
    TSprite* c = children_.back();
    children_.pop_back();
    delete c;
  }
  drawList_.clear();
  clearing_ = false;
  // Only the engine is its own OwnerEngine, so the cast holds.
  if (OwnerEngine == this) static_cast<TSpriteEngine*>(this)->RecycleChunks();
}

void TSprite::Move(int MoveCount) {
  // A sprite that is not Movable holds its whole subtree still.
  if (!Movable) return;
  MoveSelf(MoveCount);
  // Children created during the pass are behind the count taken here.
  const size_t n = children_.size();
  // The bound is checked again each turn in case a MoveSelf removes children.
  for (size_t i = 0; i < n && i < children_.size(); ++i) children_[i]->Move(MoveCount);
}

void TSprite::Draw() {
  // A hidden sprite hides its subtree as well. A sprite culled against drawRect_ still lets its
  // children draw, and the engine never draws itself.
  if (!Shown) return;
  const TSpriteEngine* e = OwnerEngine;
  if (e && this != e) {
    if (OverlapRect(ScanBounds(), e->drawRect_)) DrawSelf();
  }
  for (size_t i = 0; i < drawList_.size(); ++i) drawList_[i]->Draw();
}

TDirectDrawSurface* TSprite::TargetSurface() const {
  return OwnerEngine ? OwnerEngine->Surface() : nullptr;
}

int TSprite::CheckCollisions() {
  TSpriteEngine* e = OwnerEngine;
  // These early exits leave collisionCount_ as it was.
  if (!e || deadMarked_ || !Collidable) return 0;
  e->collisionCount_ = 0;
  // The chunk scan holds only when the asker sits directly under the engine and nothing is nested.
  if (topLevel_ && e->nested_ == 0) return e->collisionCount_ = FastScan();
  bool done = false;
  const TRect r = ScanBounds();
  int count = 0;
  e->Scan(this, r, count, done);
  e->collisionCount_ = count;
  return count;
}

// The scan over the engine's slot chunks, for a flat tree: the same walk as over the children
// list (creation order, each sprite looked at when its turn comes), on compact memory.
int TSprite::FastScan() {
  TSpriteEngine* e = OwnerEngine;
  const TRect r = ScanBounds();
  // Chunks are walked in order_ and slots in use order, and seq grows with each NewSlot, so the
  // first slot at or past the limit ends the scan.
  const uint64_t limit = e->nextSeq_;  // sprites created by handlers are not examined
  bool done = false;
  int count = 0;
  // A truncated position lies within one pixel of the real one: boxes clearly apart are passed
  // over before any exact test.
  const double farRight = r.Right + 1.0, farBottom = r.Bottom + 1.0;
  const double nearLeft = r.Left - 1.0, nearTop = r.Top - 1.0;
  for (size_t c = 0; c < e->order_.size(); ++c) {
    TSlotChunk* chunk = e->order_[c];
    const int used = chunk->used;
    for (int j = 0; j < used; ++j) {
      const TSpriteSlot& s = chunk->slots[j];
      // Slots with custom bounds skip this coarse test, since their box is not position plus size.
      // The one-pixel margins keep any box that overlaps after truncation from being rejected
      // here.
      if (!s.custom && (s.PosX >= farRight || s.PosY >= farBottom || s.PosX + s.BoxWidth <= nearLeft ||
                        s.PosY + s.BoxHeight <= nearTop))
        continue;
      if (!s.live || !s.Collidable) continue;
      // The scan returns here instead of going on to the next slot.
      if (s.seq >= limit) return count;
      TSprite* p = s.sprite;
      if (p == this) continue;
      TRect b;
      if (s.custom) {
        b = p->ScanBounds();
      } else {
        const int l = TruncPos(s.PosX), t = TruncPos(s.PosY);
        b = TRect{l, t, l + s.BoxWidth, t + s.BoxHeight};
      }
      // Both sides must accept the collision; a background sprite, for instance, accepts only
      // where a solid cell lies under the other sprite's box.
      if (!OverlapRect(b, r) || !AcceptsCollision(p) || !p->AcceptsCollision(this)) continue;
      ++count;
      HandleCollision(p, done);
      if (!Collidable || deadMarked_) done = true;
    }
  }
  return count;
}

// Goes depth-first: each child is tested and then its own subtree. A child that is not collidable
// is skipped together with its subtree, because the continue below also passes over the recursion.
void TSprite::Scan(TSprite* asking, const TRect& r, int& count, bool& done) {
  // The number of children when the scan reaches this list: sprites a handler creates are not
  // examined in this scan.
  const size_t n = children_.size();
  for (size_t i = 0; i < n && i < children_.size(); ++i) {
    TSprite* p = children_[i];
    if (!p->Collidable) continue;
    if (p != asking && OverlapRect(p->ScanBounds(), r) && asking->AcceptsCollision(p) &&
        p->AcceptsCollision(asking)) {
      ++count;
      asking->HandleCollision(p, done);
      if (!asking->Collidable || asking->deadMarked_) done = true;
    }
    if (!done && !p->children_.empty()) p->Scan(asking, r, count, done);
  }
}

void TSprite::Lookup(int x, int y, TSprite*& best) const {
  for (TSprite* c : children_) {
    if (c->Shown) {
      const int l = RoundPos(c->WorldX());
      const int t = RoundPos(c->WorldY());
      const int64_t r = int64_t(l) + c->BoxWidth, b = int64_t(t) + c->BoxHeight;
      if (l <= x && x <= r && t <= y && y <= b && (!best || c->zOrder_ > best->zOrder_)) best = c;
    }
    c->Lookup(x, y, best);
  }
}

// ---- TImageSprite ----

TImageSprite::TImageSprite(TSprite* AParent) : TSprite(AParent) {}

void TImageSprite::MoveSelf(int MoveCount) {
  // Looping with FrameCount 4: position 3.5 plus 1 gives 4.5, which fmod turns into 0.5; 0.5 minus
  // 1 gives -0.5, which becomes 3.5.
  FramePos += FrameSpeed * MoveCount;
  if (FrameLoop) {
    if (FrameCount > 0) {
      FramePos = std::fmod(FramePos, double(FrameCount));
      if (FramePos < 0) FramePos += FrameCount;
      if (FramePos >= FrameCount) FramePos = 0;  // a tiny negative remainder rounded up
    } else {
      FramePos = 0;
    }
  } else {
    // Without looping, the position stops at either end and the speed drops to zero; with
    // FrameCount 0 it is set to -1 here and then to 0 below.
    if (FramePos >= FrameCount) {
      FramePos = FrameCount - 1;
      FrameSpeed = 0;
    }
    if (FramePos < 0) {
      FramePos = 0;
      FrameSpeed = 0;
    }
  }
}

void TImageSprite::DrawSelf() {
  TDirectDrawSurface* s = TargetSurface();
  if (!SpriteImage || !s) return;
  const int pw = SpriteImage->Width(), ph = SpriteImage->Height();
  if (pw <= 0 || ph <= 0) return;
  const TRect b = BoxRect();
  // The truncated frame is offset by FirstFrame, and the image is centred in the box: a 16-pixel
  // image in a 32-pixel box sits 8 pixels in.
  const int pattern = TruncPos(FramePos) + FirstFrame;
  SpriteImage->DrawPattern(*s, b.Left + (BoxWidth - pw) / 2, b.Top + (BoxHeight - ph) / 2, pattern);
}

// ---- TBackgroundSprite ----

TBackgroundSprite::TBackgroundSprite(TSprite* AParent) : TSprite(AParent) {
  // Backgrounds start out not collidable and with custom bounds, so a scan always asks them for
  // GetBounds.
  Collidable = false;
  UseCustomBounds();
}

void TBackgroundSprite::ResizeMap(int columns, int rows) {
  // Non-positive sizes give an empty map. Any resize discards the chips (all 0) and makes every
  // cell solid.
  if (columns <= 0 || rows <= 0) columns = rows = 0;
  if (columns == mapWidth_ && rows == mapHeight_) return;
  mapWidth_ = columns;
  mapHeight_ = rows;
  chips_.assign(size_t(columns) * rows, 0);
  solid_.assign(size_t(columns) * rows, 1);
  mapChanged_ = true;
}

int TBackgroundSprite::Chip(int x, int y) const {
  if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_) return -1;
  return chips_[size_t(y) * mapWidth_ + x];
}

void TBackgroundSprite::SetChip(int x, int y, int pattern) {
  if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_) return;
  chips_[size_t(y) * mapWidth_ + x] = pattern;
  mapChanged_ = true;
}

bool TBackgroundSprite::CollisionCell(int x, int y) const {
  if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_) return false;
  return solid_[size_t(y) * mapWidth_ + x] != 0;
}

void TBackgroundSprite::SetCollisionCell(int x, int y, bool solid) {
  if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_) return;
  solid_[size_t(y) * mapWidth_ + x] = solid ? 1 : 0;
}

TRect TBackgroundSprite::GetBounds() const {
  // A tiled background covers the whole surface. Without an image the box is empty at the
  // position; otherwise it is the map size in pixels.
  if (Tiled && OwnerEngine) return OwnerEngine->SurfaceRect();
  const TRect b = BoxRect();
  if (!SpriteImage) return Rect(b.Left, b.Top, b.Left, b.Top);
  return Bounds(b.Left, b.Top, SpriteImage->Width() * mapWidth_, SpriteImage->Height() * mapHeight_);
}

bool TBackgroundSprite::AcceptsCollision(TSprite* Other) {
  // Solid where any map cell under the other sprite's box is solid.
  if (!SpriteImage || mapWidth_ <= 0 || mapHeight_ <= 0) return false;
  const int cw = SpriteImage->Width(), ch = SpriteImage->Height();
  if (cw <= 0 || ch <= 0) return false;
  const TRect me = BoxRect(), o = Other->GetBounds();
  // Map cells under the other box: with me.Left 0, cw 16 and the other box spanning 20 to 40, the
  // columns run from 20/16 = 1 to 39/16 = 2.
  const int x0 = std::max(0, (o.Left - me.Left) / cw), y0 = std::max(0, (o.Top - me.Top) / ch);
  const int x1 = std::min(mapWidth_ - 1, (o.Right - 1 - me.Left) / cw);
  const int y1 = std::min(mapHeight_ - 1, (o.Bottom - 1 - me.Top) / ch);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (CollisionCell(x, y)) return true;
  return false;
}

void TBackgroundSprite::DrawSelf() {
  TDirectDrawSurface* s = TargetSurface();
  if (!SpriteImage || !s || mapWidth_ <= 0 || mapHeight_ <= 0) return;
  const int cw = SpriteImage->Width(), ch = SpriteImage->Height();
  if (cw <= 0 || ch <= 0) return;
  const TRect b = BoxRect();
  const int sw = s->Width(), sh = s->Height();
  if (!Tiled) {
    // Only the cells that reach the surface.
    const int c0 = std::max(0, (0 - b.Left) / cw - 1), r0 = std::max(0, (0 - b.Top) / ch - 1);
    for (int r = r0; r < mapHeight_; ++r) {
      const int64_t y = int64_t(b.Top) + int64_t(r) * ch;
      // Rows and columns past the surface edge end their loops, and a negative chip draws nothing.
      if (y >= sh) break;
      if (y + ch <= 0) continue;
      for (int c = c0; c < mapWidth_; ++c) {
        const int64_t x = int64_t(b.Left) + int64_t(c) * cw;
        if (x >= sw) break;
        if (x + cw <= 0) continue;
        const int chip = chips_[size_t(r) * mapWidth_ + c];
        if (chip >= 0) SpriteImage->DrawPattern(*s, int(x), int(y), chip);
      }
    }
    return;
  }
  // Tiled: the map repeats over the whole surface, map cell (0, 0) starting at the position.
  const int64_t mw = int64_t(cw) * mapWidth_, mh = int64_t(ch) * mapHeight_;
  // The origin moves into (-mw, 0]: b.Left 50 with mw 64 becomes -14; -70 % 64 is -6 and stays as
  // it is.
  int64_t ox = b.Left % mw, oy = b.Top % mh;
  if (ox > 0) ox -= mw;
  if (oy > 0) oy -= mh;
  // A few copies are blitted one by one; more come from the tiled copy in one blit.
  const int64_t copies = ((sw - ox + cw - 1) / cw) * ((sh - oy + ch - 1) / ch);
  if (copies > 4 && mw < 16384 && mh < 16384 && DrawTiledCopy(*s, int(ox), int(oy), cw, ch)) return;
  // The map row and column indices wrap by the map size as the surface is covered.
  for (int64_t y = oy, r = 0; y < sh; y += ch, r = (r + 1) % mapHeight_) {
    for (int64_t x = ox, c = 0; x < sw; x += cw, c = (c + 1) % mapWidth_) {
      if (y + ch <= 0 || x + cw <= 0) continue;
      const int chip = chips_[size_t(r) * mapWidth_ + size_t(c)];
      if (chip >= 0) SpriteImage->DrawPattern(*s, int(x), int(y), chip);
    }
  }
}

// Draws the tiled map with map cell (0, 0) at (x, y), x and y no more than one map repetition
// left of and above the target's corner. False when no tiled copy can stand for the cell-by-cell
// drawing (a chip that draws nothing on a picture without a transparent colour).
bool TBackgroundSprite::DrawTiledCopy(TDirectDrawSurface& target, int x, int y, int cellW,
                                      int cellH) {
  // x lies in (-mw, 0], so the copy needs at most the surface size plus one repetition less one
  // pixel: 640 + 64 - 1 = 703.
  const int64_t width = int64_t(target.Width()) + int64_t(cellW) * mapWidth_ - 1;
  const int64_t height = int64_t(target.Height()) + int64_t(cellH) * mapHeight_ - 1;
  if (width > 16384 || height > 16384) return false;
  // The cached copy is reused only while the image, its stamp, the cell size, the map and the
  // dimensions all match the ones it was built with.
  const bool current = tiled_ && tiledItem_ == SpriteImage &&
                       tiledStamp_ == SpriteImage->SurfaceStamp() && tiledCellW_ == cellW &&
                       tiledCellH_ == cellH && !mapChanged_ && tiled_->Width() == width &&
                       tiled_->Height() == height;
  if (!current && !BuildTiledCopy(int(width), int(height), cellW, cellH)) return false;
  SDL_Rect dst{x, y, int(width), int(height)};
  // SDL_BlitSurface clips the copy to the target.
  SDL_BlitSurface(tiled_->Handle(), nullptr, target.Handle(), &dst);
  return true;
}

bool TBackgroundSprite::BuildTiledCopy(int width, int height, int cellW, int cellH) {
  // The old copy is dropped first, so a build that fails leaves none and the next draw tries
  // again.
  tiled_.reset();
  uint16_t key = 0;
  const bool keyed = SpriteImage->SurfaceColorKey(key);
  auto copy = std::make_unique<TDirectDrawSurface>(width, height);
  SDL_Surface* d = copy->Handle();
  if (!d) return false;
  // The first map repetition, cell by cell, from the pattern pixels (a chip that draws nothing
  // leaves the transparent colour); then every row repeats it to the right and every row below
  // repeats the row one repetition above.
  const int mw = cellW * mapWidth_, mh = cellH * mapHeight_;
  const auto row = [d](int y) {
    uint8_t* bytes = static_cast<uint8_t*>(d->pixels) + size_t(y) * size_t(d->pitch);
    return reinterpret_cast<uint16_t*>(bytes);
  };
  for (int r = 0; r < mapHeight_ && r * cellH < height; ++r) {
    for (int c = 0; c < mapWidth_ && c * cellW < width; ++c) {
      const int chip = chips_[size_t(r) * mapWidth_ + c];
      int stride = 0;
      const uint16_t* src = chip >= 0 ? SpriteImage->PatternPixels(chip, stride) : nullptr;
      // A cell that would draw nothing cannot be shown without a transparent colour.
      if (!src && !keyed) return false;
      const int w = std::min(cellW, width - c * cellW);
      for (int py = 0; py < cellH && r * cellH + py < height; ++py) {
        uint16_t* out = row(r * cellH + py) + c * cellW;
        if (src) std::copy_n(src + size_t(py) * size_t(stride), w, out);
        else std::fill_n(out, w, key);
      }
    }
  }
  for (int y = 0; y < std::min(mh, height); ++y) {
    uint16_t* line = row(y);
    // Each pass copies the filled prefix onto the space after it, so the filled part doubles: 64,
    // 128, 256, 512, 703. The source and the destination never overlap, since n is at most done.
    for (int done = std::min(mw, width); done < width;) {
      const int n = std::min(done, width - done);
      std::copy_n(line, n, line + done);
      done += n;
    }
  }
  // Each row further down copies the row one map height above it, which is already complete.
  for (int y = mh; y < height; ++y) std::copy_n(row(y - mh), width, row(y));
  // Transparency carries over to the copy, and RLE speeds up colour-keyed blits in SDL.
  if (keyed) {
    SDL_SetColorKey(d, SDL_TRUE, key);
    SDL_SetSurfaceRLE(d, 1);
  }
  tiled_ = std::move(copy);
  tiledItem_ = SpriteImage;
  tiledStamp_ = SpriteImage->SurfaceStamp();
  tiledCellW_ = cellW;
  tiledCellH_ = cellH;
  mapChanged_ = false;
  return true;
}

// ---- TSpriteEngine ----

TSpriteEngine::TSpriteEngine(TDXDraw* display) : TSprite(nullptr), display_(display) {
  // The engine has no parent, so its slot is a heap slot rather than one from a chunk.
  OwnerEngine = this;
}

TSpriteEngine::TSpriteEngine(TDirectDrawSurface* surface) : TSprite(nullptr), surface_(surface) {
  OwnerEngine = this;
}

TSpriteEngine::~TSpriteEngine() {
  // Children are cleared while OwnerEngine still points here. Nulling it afterwards makes the base
  // destructor skip SpriteFreed and FreeSlot for the engine.
  ClearChildren();
  dead_.clear();
  OwnerEngine = nullptr;
}

TSpriteSlot* TSpriteEngine::NewSlot() {
  TSlotChunk* tail = order_.empty() ? nullptr : order_.back();
  // A tail chunk that is full but has no live slot is rewound and filled again in place.
  if (tail && tail->used == TSlotChunk::kSize && tail->live == 0) tail->used = 0;  // all gone
  if (!tail || tail->used == TSlotChunk::kSize) {
    if (pool_.empty()) {
      chunks_.push_back(std::make_unique<TSlotChunk>());
      tail = chunks_.back().get();
    } else {
      tail = pool_.back();
      pool_.pop_back();
    }
    // A new or pooled chunk starts empty and goes to the end of the scan order.
    tail->used = tail->live = 0;
    order_.push_back(tail);
  }
  TSpriteSlot& slot = tail->slots[tail->used++];
  ++tail->live;
  // The slot is reset to its defaults; seq numbers slots in the order they are created.
  slot = TSpriteSlot{};
  slot.chunk = tail;
  slot.live = true;
  slot.seq = nextSeq_++;
  return &slot;
}

void TSpriteEngine::FreeSlot(TSpriteSlot* slot) {
  // The slot stays in its chunk, and FastScan passes over it by the live flag.
  slot->live = false;
  slot->sprite = nullptr;
  --slot->chunk->live;
}

void TSpriteEngine::RecycleChunks() {
  // Chunks with no live slot move to the pool, except the tail, which NewSlot keeps filling. The
  // remaining chunks keep their order.
  if (order_.empty()) return;
  TSlotChunk* tail = order_.back();
  size_t keep = 0;
  for (TSlotChunk* c : order_) {
    if (c->live == 0 && c != tail) pool_.push_back(c);
    else order_[keep++] = c;
  }
  order_.resize(keep);
}

TDirectDrawSurface* TSpriteEngine::Surface() const {
  // A display, when given, is used in preference to a surface.
  if (display_) return &display_->Surface();
  return surface_;
}

TRect TSpriteEngine::SurfaceRect() const {
  const TDirectDrawSurface* s = Surface();
  return s ? s->ClientRect() : TRect{};
}

void TSpriteEngine::FreeDead() {
  while (!dead_.empty()) {
    TSprite* s = dead_.back();
    // Unlink erases the sprite from dead_, and deleting a sprite also deletes its children, taking
    // any dead ones off the list too.
    delete s;  // leaves the dead list on its way out
  }
  RecycleChunks();
}

void TSpriteEngine::DrawAll() {
  // Nothing draws until the display is initialised or a surface is set; drawRect_ is updated
  // before every pass.
  if (display_ ? !display_->Initialized() : !surface_) return;
  drawRect_ = SurfaceRect();
  Draw();
}

TSprite* TSpriteEngine::SpriteAt(int X, int Y) const {
  TSprite* best = nullptr;
  Lookup(X, Y, best);
  return best;
}

}  // namespace dx
