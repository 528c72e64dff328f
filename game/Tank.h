#pragma once
// The base of every tank-like actor (player tanks, enemy tanks, the boss, help planes): state,
// side, the tank's own move-step counter, direction, speed, life, shooting parameters and the
// power-up timers, the blink-in that every tank enters with, and the volley all of them fire.
#include <cstdint>
#include <vector>

#include "platform/dx/Sprite.h"

class TBullet;
class TMainForm;

// Tank states. Invisibility is not a state: it is the sprite's Shown flag.
enum : int32_t { tsBlinking = 0, tsNormal = 1, tsSuper = 3, tsFrozen = 4 };

// Directions: 0 left, 1 right, 2 up, 3 down.
enum : uint8_t { dirLeft = 0, dirRight = 1, dirUp = 2, dirDown = 3 };

// 0 <-> 1 and 2 <-> 3; any other value gives 0.
uint8_t OppositeDir(uint8_t dir);

// v truncated toward zero, then truncated toward zero to a multiple of 32: S(-1) = 0,
// S(-33) = -32, S(95) = 64.
int32_t SnapDown32(double v);

// Truncation toward zero into 32 bits (saturating far outside the play field).
int32_t TruncInt(double v);

class TTank : public dx::TImageSprite {
 public:
  // Picture "Blink", state 0, not collidable, at (200, 240 - height div 2), Z order 1, and the
  // default shooting values.
  explicit TTank(dx::TSprite* AParent);
  // Detaches the tank's shells still in flight: they forget their owner and are marked dead.
  ~TTank() override;

  // The frame animation, and the end of the blink-in once Tick has passed 60.
  void MoveSelf(int MoveCount) override;

  // Keeps the box on the screen; true when a coordinate was clamped. A coordinate exactly on
  // its bound is not clamped.
  bool ClampToScreen();

  // One volley if the shot limit and the reload time allow: 2 x Spread + 1 shells centred on
  // the tank. A tank marked dead fires nothing.
  void FireVolley();

  int32_t State = tsBlinking;
  int32_t Team = 0;
  int32_t Tick = 0;
  int32_t Score = 0;
  uint8_t Dir = dirDown;
  double Speed = 200;
  int32_t Life = 400;
  uint8_t AllPass = 0;
  int32_t FreezeUntil = 0;
  int32_t HideUntil = 0;
  int32_t SuperUntil = 0;
  int32_t ShotsAlive = 0;
  int32_t MaxShots = 2;
  double BulletSpeed = 500;
  int32_t BulletPower = 100;
  int32_t BulletSize = 8;
  int32_t Spread = 0;
  int32_t ReloadTicks = 30;
  int32_t LastShotTick = 0;
  uint8_t Clever = 0;

  // The form of the tank's engine (nullptr outside a game engine).
  TMainForm* Form() const { return form_; }
  // The shells of this tank that exist.
  const std::vector<TBullet*>& Shells() const { return shells_; }

 protected:
  // The end of a freeze, of hiding and of invulnerability as enemy tanks and the boss run them
  // (each end makes the tank collidable again); false when the move step ends here: the tank
  // is frozen, was released on this step, or is still blinking in.
  bool RunEnemyTimers();
  // Sets the picture by name from the built-in list (nothing when it is missing).
  void SetPicture(const char* name);
  // The aimed angle of each shell of a volley; only the boss aims.
  virtual bool AimsShells() const { return false; }
  virtual double AimAngle(const TBullet& shell) const;
  // The picture of the tank's shells (by BulletSize) and their Z order (7).
  virtual const char* ShellPicture() const;
  virtual int ShellZ() const { return 7; }

 private:
  friend class TBullet;
  TMainForm* form_ = nullptr;
  std::vector<TBullet*> shells_;
};

// a + b and a - b on 32-bit signed values, clamped to the 32-bit range instead of overflowing.
int32_t AddClamped(int32_t a, int64_t b);
