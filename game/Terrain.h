#pragma once
// The terrain sprite of one map cell and the snow flake.
#include <cstdint>

#include "platform/dx/Sprite.h"

class TMainForm;

class TTerrSprite : public dx::TImageSprite {
 public:
  explicit TTerrSprite(dx::TSprite* AParent);
  uint8_t Attr = 3;    // TTileAttr bits: 1 tanks pass, 2 shells pass
  int32_t Life = 1000;  // hit points
};

// One snow flake: a 1 x 1 map of a snow picture, drifting with the wind.
class TScrollBackground2 : public dx::TBackgroundSprite {
 public:
  explicit TScrollBackground2(dx::TSprite* AParent) : dx::TBackgroundSprite(AParent) {}
  void MoveSelf(int MoveCount) override;
  double Depth = 0;  // 2 to 7: drifts Depth / 3 sideways and falls 8 / Depth per tick
};

// A new flake under the form's engine: picture by the random draws (r < 0.3 "Snow0", else a second
// r2 <= 0.7 "Snow2", else "Snow1"), ResizeMap(1, 1), X a random 0..W-1, then Y (a random 0..H-1
// when anyHeight, else 0), ZOrder 8, Depth 2 + a random 0..5.
TScrollBackground2* MakeSnowFlake(TMainForm& form, bool anyHeight);
