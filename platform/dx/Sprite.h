#pragma once
// The sprite engine: a tree of sprites (flat in the game) with a children list in creation order
// and a draw list in ZOrder, the move pass, the dead list, drawing, the collision scan and the
// lookup of the sprite under a point.
//
// Sprites are created with `new` and a parent; the parent owns them. Free a sprite only through
// MarkDead and FreeDead, ClearChildren or delete outside a move pass or scan.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dx/ImageList.h"
#include "platform/dx/Surface.h"
#include "platform/dx/Types.h"

namespace dx {

class TDXDraw;
class TSprite;
class TSpriteEngine;

struct TSlotChunk;

// The part of a sprite that collision scans read, kept by the engine in small chunks in creation
// order, so that a scan over thousands of sprites walks compact memory. Sprites reach it through
// their fields.
struct TSpriteSlot {
  double PosX = 0;
  double PosY = 0;
  int BoxWidth = 0;
  int BoxHeight = 0;
  bool Collidable = true;
  bool live = false;
  bool custom = false;  // GetBounds is not the plain box
  uint64_t seq = 0;     // creation number: the children list's order
  TSprite* sprite = nullptr;
  TSlotChunk* chunk = nullptr;  // nullptr outside any engine
};

struct TSlotChunk {
  static constexpr int kSize = 16;
  TSpriteSlot slots[kSize];
  int used = 0;
  int live = 0;
};

class TSprite {
  TSpriteSlot* slot_;  // first: the field references below bind to it

 public:
  // Appends the sprite to the parent's children and inserts it into the parent's draw list before
  // the first sprite of equal or higher ZOrder. A null parent makes a sprite of no tree.
  explicit TSprite(TSprite* AParent);
  // Frees the children (last first), then leaves the parent's lists and the dead list.
  virtual ~TSprite();
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  // The overridable operations.
  virtual void HandleCollision(TSprite* Other, bool& CollisionDone);
  virtual void DrawSelf();
  virtual void MoveSelf(int MoveCount);
  virtual TRect GetBounds() const;
  virtual bool AcceptsCollision(TSprite* Other);

  // Fields.
  TSpriteEngine* OwnerEngine = nullptr;
  TSprite* Parent = nullptr;
  bool& Collidable;  // true when created (false for background sprites)
  bool Movable = true;
  bool Shown = true;
  double& PosX;  // 0 when created
  double& PosY;
  int& BoxWidth;  // 0 when created
  int& BoxHeight;

  bool DeadMarked() const { return deadMarked_; }
  int ZOrder() const { return zOrder_; }
  // Re-sorts the sprite in its parent's draw list (nothing when the value is the current one).
  void SetZOrder(int value);

  // Marks the sprite dead and queues it once in the engine's dead list.
  void MarkDead();
  // Collision scan with this sprite as the asking one; the number of collisions reported.
  int CheckCollisions();
  // Frees every child, last created first.
  void ClearChildren();
  int ChildCount() const { return int(children_.size()); }
  // Child by creation order; throws DXError for an index out of range.
  TSprite* ChildAt(int index) const;
  // The children in drawing order (ascending ZOrder), read-only.
  const std::vector<TSprite*>& DrawList() const { return drawList_; }
  // The sprite's box: truncated position (parents' positions added) and box size.
  TRect BoxRect() const;
  // Absolute position of the box's top-left corner (parents' positions added).
  double WorldX() const;
  double WorldY() const;

  // The engine's passes over this sprite and its children.
  void Move(int MoveCount);
  void Draw();

 protected:
  // The drawing target of the engine (nullptr when there is none).
  TDirectDrawSurface* TargetSurface() const;
  // A class whose GetBounds is not the plain box calls this in its constructor, so that the
  // engine's scans ask GetBounds instead of reading the box directly.
  void UseCustomBounds() {
    plainBounds_ = false;
    slot_->custom = true;
  }

 private:
  friend class TSpriteEngine;
  void Unlink();
  void InsertDraw(TSprite* child);
  void RemoveDraw(TSprite* child);
  void Scan(TSprite* asking, const TRect& r, int& count, bool& done);
  void Lookup(int x, int y, TSprite*& best) const;
  static TSpriteSlot* AcquireSlot(TSprite* parent);
  TRect ScanBounds() const;
  int FastScan();
  bool deadMarked_ = false;
  bool clearing_ = false;
  bool plainBounds_ = true;
  bool topLevel_ = false;  // a direct child of the engine
  int zOrder_ = 0;
  std::vector<TSprite*> children_;  // creation order
  std::vector<TSprite*> drawList_;  // ascending ZOrder
};

class TImageSprite : public TSprite {
 public:
  explicit TImageSprite(TSprite* AParent);

  // Draws pattern Trunc(FramePos) + FirstFrame centred in the box.
  void DrawSelf() override;
  // Advances the frame animation by FrameSpeed x MoveCount.
  void MoveSelf(int MoveCount) override;

  int FrameCount = 0;
  bool FrameLoop = false;
  double FramePos = 0;
  double FrameSpeed = 0;
  int FirstFrame = 0;
  TPictureCollectionItem* SpriteImage = nullptr;
  bool PixelExact = false;  // kept for the game's settings; the box test alone decides
};

class TBackgroundSprite : public TSprite {
 public:
  explicit TBackgroundSprite(TSprite* AParent);  // not collidable

  // The chip map, tiled over the display or once at the sprite's position.
  void DrawSelf() override;
  // The display rectangle when Tiled; else the map's extent (empty without a picture).
  TRect GetBounds() const override;
  bool AcceptsCollision(TSprite* Other) override;

  TPictureCollectionItem* SpriteImage = nullptr;
  bool Tiled = false;

  int MapWidth() const { return mapWidth_; }
  int MapHeight() const { return mapHeight_; }
  // Sets the map size (0 x 0 when either is 0 or less); an equal size changes nothing; otherwise
  // every chip becomes 0 and every collision cell solid.
  void ResizeMap(int columns, int rows);
  // Pattern number of a map cell; out of range reads -1 and writes nothing.
  int Chip(int x, int y) const;
  void SetChip(int x, int y, int pattern);
  bool CollisionCell(int x, int y) const;
  void SetCollisionCell(int x, int y, bool solid);

 private:
  bool DrawTiledCopy(TDirectDrawSurface& target, int x, int y, int cellW, int cellH);
  bool BuildTiledCopy(int width, int height, int cellW, int cellH);

  int mapWidth_ = 0;
  int mapHeight_ = 0;
  std::vector<int> chips_;
  std::vector<uint8_t> solid_;
  // The tiled map copied once into a surface one map repetition larger than the target, so that
  // tiling costs one blit however small the picture. Rebuilt when the picture's drawing surface,
  // the pattern size, the map or the target size change.
  std::unique_ptr<TDirectDrawSurface> tiled_;
  const TPictureCollectionItem* tiledItem_ = nullptr;
  uint64_t tiledStamp_ = 0;
  int tiledCellW_ = 0, tiledCellH_ = 0;
  bool mapChanged_ = true;
};

// The root of the tree. Drawing goes to the display's back surface (when the display is open) or
// to a surface given directly.
class TSpriteEngine : public TSprite {
 public:
  explicit TSpriteEngine(TDXDraw* display);
  explicit TSpriteEngine(TDirectDrawSurface* surface);
  ~TSpriteEngine() override;

  // The move pass: each child in creation order, up to the count when the pass reached the list.
  void MoveAll(int MoveCount) { Move(MoveCount); }
  // Frees the dead list, last queued first.
  void FreeDead();
  // Draws the tree in ZOrder on the target (nothing unless the display is open).
  void DrawAll();
  // Sprites held at all depths.
  int SpriteCount() const { return spriteCount_; }
  // The topmost shown sprite whose box (rounded position, edges included) holds the point.
  TSprite* SpriteAt(int X, int Y) const;

  TDirectDrawSurface* Surface() const;
  TRect SurfaceRect() const;
  // Collisions counted by the scan in progress (or the last one).
  int CollisionCount() const { return collisionCount_; }

  // Called for every sprite of the engine as it is freed, by whatever route, before it leaves
  // the lists: owners of plain references to sprites forget them here.
  virtual void SpriteFreed(TSprite* sprite) { (void)sprite; }

 private:
  friend class TSprite;
  TDXDraw* display_ = nullptr;
  TDirectDrawSurface* surface_ = nullptr;
  int spriteCount_ = 0;
  int collisionCount_ = 0;
  TRect drawRect_;  // the target's rectangle during DrawAll
  std::vector<TSprite*> dead_;
  // The slot chunks in creation order; chunks whose sprites are all gone go back to the pool
  // (at FreeDead and ClearChildren, never during a pass or scan).
  TSpriteSlot* NewSlot();
  void FreeSlot(TSpriteSlot* slot);
  void RecycleChunks();
  std::vector<TSlotChunk*> order_;
  std::vector<TSlotChunk*> pool_;
  std::vector<std::unique_ptr<TSlotChunk>> chunks_;
  uint64_t nextSeq_ = 1;
  int nested_ = 0;  // sprites whose parent is not the engine
};

}  // namespace dx
