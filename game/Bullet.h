#pragma once
// A shell: its owner, angle, speed and power, its straight flight across the screen and what it
// does to the sprites it meets.
#include <cstdint>

#include "platform/dx/Sprite.h"

class TTank;

class TBullet : public dx::TImageSprite {
 public:
  // Picture "BulletSize8", its box, Z order 7, a looping two-frame animation.
  explicit TBullet(dx::TSprite* AParent);
  // Takes the shell off its owner's count of shells in flight.
  ~TBullet() override;

  // One flight step: animation, move along Angle, leave the screen, then the collision scan.
  void MoveSelf(int MoveCount) override;
  // What the shell does to a sprite its scan reports.
  void HandleCollision(dx::TSprite* Other, bool& CollisionDone) override;

  // The tank that fired the shell; nullptr once that tank is gone.
  TTank* Owner() const { return owner_; }
  void SetOwner(TTank* owner);

  double Angle = 0;  // 1/256 of a full turn: 0 right, 64 up, 128 left, 192 down
  double Speed = 500;
  int32_t Power = 50;

 private:
  friend class TTank;
  TTank* owner_ = nullptr;
};

// Fan offset of shell k of a volley, in 1/256 of a turn: 0, +4, -4, +8, -8, +12, -12, then 0.
int FanOffset(int k);
// Angle of a direction: left 128, right 0, up 64, down 192, any other 0.
int BaseAngle(uint8_t dir);
