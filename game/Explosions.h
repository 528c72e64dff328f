#pragma once
// The three explosions: looping animations that end themselves after a fixed number of ticks.
#include <cstdint>

#include "platform/dx/Sprite.h"

// Common part: picture by name, box of its pattern size, life, a looping animation from a random
// frame; each tick the animation advances, then Life falls by 1 and the sprite dies below 0.
class TExplosionBase : public dx::TImageSprite {
 public:
  void MoveSelf(int MoveCount) override;
  int32_t Life = 0;

 protected:
  TExplosionBase(dx::TSprite* AParent, const char* picture, int32_t life);
};

class TExplosion : public TExplosionBase {  // "Explosion", 15
 public:
  explicit TExplosion(dx::TSprite* AParent);
};

class TExplosionBig : public TExplosionBase {  // "BigExplosion", 60
 public:
  explicit TExplosionBig(dx::TSprite* AParent);
};

class TExplosionRed : public TExplosionBase {  // "ExplosionRed", 45
 public:
  explicit TExplosionRed(dx::TSprite* AParent);
};
