/*
 * Gives the direction and saturating-integer helpers, and the shared behaviour of every tank. A
 * tank is built showing "Blink" and cannot collide. MoveSelf ends that blink-in after its own Tick
 * passes 60, switching to a picture for its direction. RunEnemyTimers ends freezes, hiding and
 * invulnerability in that order. FireVolley creates bullets tied to the tank, and the destructor
 * cuts that tie for any shells still in shells_.
 */
#include "game/Tank.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/Bullet.h"
#include "game/Main2.h"

uint8_t OppositeDir(uint8_t dir) {
  switch (dir) {
    case dirLeft: return dirRight;
    case dirRight: return dirLeft;
    case dirUp: return dirDown;
    case dirDown: return dirUp;
    default: return 0;
  }
}

// NaN is the only value unequal to itself, so it gives 0; values past the 32-bit range saturate,
// e.g. 3e9 gives INT32_MAX.
int32_t TruncInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Integer division truncates toward zero, so 31.9 gives 0 and -31.9 also gives 0.
int32_t SnapDown32(double v) { return TruncInt(v) / 32 * 32; }

// The sum is formed in 64 bits, so INT32_MAX plus 1 returns INT32_MAX rather than wrapping.
int32_t AddClamped(int32_t a, int64_t b) {
  const int64_t r = int64_t(a) + b;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// form_ is set in the initializer list, which runs before SetPicture, because SetPicture does
// nothing while form_ is null.
TTank::TTank(dx::TSprite* AParent) : dx::TImageSprite(AParent), form_(FormOf(this)) {
  SetPicture("Blink");
  if (SpriteImage != nullptr) {
    BoxWidth = SpriteImage->Width();
    BoxHeight = SpriteImage->Height();
  }
  PixelExact = false;
  PosX = 200;
  // BoxHeight comes from the picture when one was found; otherwise it keeps the sprite's own
  // value.
  PosY = 240 - BoxHeight / 2;
  SetZOrder(1);
  Collidable = false;
  FirstFrame = 0;
  FrameLoop = true;
  FrameSpeed = 0.01;
}

TTank::~TTank() {
  // Clearing owner_ before marking each shell dead stops a surviving shell from reaching this
  // destroyed tank.
  for (TBullet* b : shells_) {
    b->owner_ = nullptr;
    b->MarkDead();
  }
  shells_.clear();
}

void TTank::SetPicture(const char* name) {
  if (form_ == nullptr) return;
  if (dx::TPictureCollectionItem* p = form_->ImageList.FindPicture(name)) SpriteImage = p;
}

void TTank::MoveSelf(int MoveCount) {
  dx::TImageSprite::MoveSelf(MoveCount);
  if (State == tsBlinking && Tick > 60) {
    State = tsNormal;
    static const char* const kPictures[] = {"MyTankLeft", "MyTankRight", "MyTankUP", "MyTankDown"};
    // A Dir above 3 keeps the current picture but still ends the blink-in.
    if (Dir <= dirDown) SetPicture(kPictures[Dir]);
    FirstFrame = 0;
    FrameCount = 2;
    Collidable = true;
  }
}

// The low bound is tested before the high one. If the screen is narrower than the box, high is
// negative and v ends there. Example: W 640, BoxWidth 32, PosX 620 becomes 608.
bool TTank::ClampToScreen() {
  if (form_ == nullptr) return false;
  bool clamped = false;
  auto clamp = [&clamped](double& v, double high) {
    if (v < 0) {
      v = 0;
      clamped = true;
    }
    if (v > high) {
      v = high;
      clamped = true;
    }
  };
  clamp(PosX, form_->W() - BoxWidth);
  clamp(PosY, form_->H() - BoxHeight);
  return clamped;
}

bool TTank::RunEnemyTimers() {
  // A frozen tank always ends the step, including the step that releases it.
  if (State == tsFrozen) {
    if (Tick > FreezeUntil) {
      FreezeUntil = 0;
      State = tsNormal;
      Collidable = true;
    }
    return false;
  }
  if (!Shown && Tick > HideUntil) {
    HideUntil = 0;
    Shown = true;
    Collidable = true;
  }
  if (State == tsSuper && Tick > SuperUntil) {
    State = tsNormal;
    SuperUntil = 0;
    Collidable = true;
    // Frame 0 is used above 400 life and frame 1 at 400 or below.
    FirstFrame = Life > 400 ? 0 : 1;
  }
  return State == tsNormal || State == tsSuper;
}

double TTank::AimAngle(const TBullet&) const { return 192; }

void TTank::FireVolley() {
  if (DeadMarked() || form_ == nullptr) return;
  if (ShotsAlive >= MaxShots) return;
  // 64-bit subtraction keeps Tick minus LastShotTick from overflowing.
  if (int64_t(Tick) - LastShotTick < ReloadTicks) return;
  // A negative Spread counts as 0, so one shell. Spread 2 gives 5. The shot limit is checked once
  // per volley, so with MaxShots 2, one shot alive and Spread 1, ShotsAlive becomes 4.
  const int64_t count = 2 * int64_t(std::max(Spread, 0)) + 1;
  ShotsAlive = AddClamped(ShotsAlive, count);
  for (int64_t k = 0; k < count; ++k) {
    auto* b = new TBullet(Parent);
    b->SetOwner(this);
    b->Power = BulletPower;
    b->Speed = BulletSpeed;
    const char* picture = ShellPicture();
    if (dx::TPictureCollectionItem* p = form_->ImageList.FindPicture(picture)) {
      b->SpriteImage = p;
      b->BoxWidth = p->Width();
      b->BoxHeight = p->Height();
    }
    // Centres the shell box on the tank box: tank at 100, width 32, shell width 8 gives 112.
    b->PosX = PosX + BoxWidth / 2.0 - b->BoxWidth / 2.0;
    b->PosY = PosY + BoxHeight / 2.0 - b->BoxHeight / 2.0;
    if (AimsShells())
      b->Angle = AimAngle(*b);
    else
      b->Angle = (Spread > 0 ? FanOffset(int(std::min<int64_t>(k, 7))) : 0) + BaseAngle(Dir);
    if (ShellZ() != 7) b->SetZOrder(ShellZ());
  }
  // The reload counts from the tick of this volley.
  LastShotTick = Tick;
}

// Any size other than 16 or 24 uses the 8-pixel picture.
const char* TTank::ShellPicture() const {
  switch (BulletSize) {
    case 16: return "BulletSize16";
    case 24: return "BulletSize24";
    default: return "BulletSize8";
  }
}
