#pragma once
// Power-up gems: one of 19 kinds on the centre of a random cell for GemLife move steps, taken by
// the first tank that drives onto it.
#include <cstdint>

#include "platform/dx/Sprite.h"

class TTank;

class TGemSprite : public dx::TImageSprite {
 public:
  // A random kind on a random cell (draws: kind, then x, then y); plays "GemBorn".
  explicit TGemSprite(dx::TSprite* AParent);

  void MoveSelf(int MoveCount) override;
  void HandleCollision(dx::TSprite* Other, bool& CollisionDone) override;

  uint8_t Kind = 0;
  int32_t Life = 0;

 private:
  bool taken_ = false;
};

constexpr int kGemKinds = 19;
// The picture of a gem kind (nullptr outside 0..18).
const char* GemPicture(int kind);
// The effect of a gem kind on its taker (without the 1000 points).
void ApplyGem(int kind, TTank& taker);
