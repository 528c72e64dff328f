#pragma once
// The ordinary enemy tank: four kinds whose statistics grow with the difficulty, driving straight
// on, turning when blocked long enough or now and then by chance, and firing whenever it may.
#include <cstdint>

#include "game/Tank.h"

class TEnemyTank : public TTank {
 public:
  // "Blink" with its three patterns, speed 200, life 400, kind 0; the kind takes effect when
  // the blink-in ends.
  explicit TEnemyTank(dx::TSprite* AParent);

  void MoveSelf(int MoveCount) override;
  // Terrain: passable cells take one off BlockCount; solid ones push the tank back and snap it.
  void HandleCollision(dx::TSprite* Other, bool& CollisionDone) override;

  // Kind 0..3 with its picture and statistics; other values change nothing.
  void SetKind(int32_t k);
  // The picture of Kind and Dir ("Tank" + (Kind + 1) + "Left"/"Right"/"UP"/"Down").
  void UpdateImage();
  // A random direction other than the current one.
  void TurnRandomly();

  int32_t BlockCount = 0;
  int32_t TurnThreshold = 50;
  int32_t Kind = 0;
};

// The statistics of an enemy kind at a difficulty (BulletSize 0: unchanged).
struct TEnemyKindStats {
  int32_t Life;
  double Speed;
  int32_t BulletPower;
  double BulletSpeed;
  int32_t BulletSize;
};
TEnemyKindStats EnemyKindStats(int32_t kind, int32_t difficulty);
