/*
 * Sets up a shell, moves it and tracks which tank owns it. SetOwner keeps a tank's ShotsAlive
 * count and its shells_ list in step with the shells that name it, and the destructor calls
 * SetOwner(nullptr), so a freed shell leaves its owner's list. Each MoveSelf moves the shell along
 * Angle through the turn tables, marks it dead once it is off the screen, then runs the collision
 * scan.
 */
#include "game/Bullet.h"

#include <algorithm>

#include "game/Main2.h"
#include "game/Tank.h"

int FanOffset(int k) {
  static const int kOffsets[] = {0, 4, -4, 8, -8, 12, -12};
  return k >= 0 && k < 7 ? kOffsets[k] : 0;
}

int BaseAngle(uint8_t dir) {
  switch (dir) {
    case dirLeft: return 128;
    case dirRight: return 0;
    case dirUp: return 64;
    case dirDown: return 192;
    default: return 0;
  }
}

// Without a form or the picture, the box and frame count are left as the base sprite set them.
TBullet::TBullet(dx::TSprite* AParent) : dx::TImageSprite(AParent) {
  if (TMainForm* form = FormOf(this)) SpriteImage = form->ImageList.FindPicture("BulletSize8");
  if (SpriteImage != nullptr) {
    BoxWidth = SpriteImage->Width();
    BoxHeight = SpriteImage->Height();
    FrameCount = SpriteImage->PatternTotal();
  }
  PixelExact = false;
  SetZOrder(7);
  FrameLoop = true;
  FrameSpeed = 0.015;
}

TBullet::~TBullet() { SetOwner(nullptr); }

// Setting the same owner again returns early, so a shell is never listed twice under one tank.
void TBullet::SetOwner(TTank* owner) {
  if (owner == owner_) return;
  if (owner_ != nullptr) {
    owner_->ShotsAlive -= 1;
    auto& v = owner_->shells_;
    // Searched from the back: the shell freed most often is the newest.
    for (size_t i = v.size(); i-- > 0;)
      if (v[i] == this) {
        v.erase(v.begin() + ptrdiff_t(i));
        break;
      }
  }
  owner_ = owner;
  if (owner_ != nullptr) owner_->shells_.push_back(this);
}

void TBullet::MoveSelf(int MoveCount) {
  dx::TImageSprite::MoveSelf(MoveCount);
  // The angle's integer part indexes the turn tables modulo 256.
  const int a = TruncInt(Angle);
  // Speed is pixels per 1000 move units: speed 500 and MoveCount 20 give a step of 10 pixels.
  const double step = Speed / 1000.0 * MoveCount;
  PosX += dx::TableCos(a) * step;
  // Y is subtracted because screen Y grows downward while angle 64 means up.
  PosY -= dx::TableSin(a) * step;
  if (TMainForm* form = FormOf(this)) {
    const double w = BoxWidth, h = BoxHeight;
    // The shell dies only once its whole box is past an edge: with w 8 it lives while PosX is at
    // least -8 and below W() + 8.
    if (PosX >= form->W() + w || PosX < -w || PosY >= form->H() + h || PosY < -h) MarkDead();
  }
  CheckCollisions();
}

void TMainForm::KillBulletsOf(const TTank* tank) {
  if (tank == nullptr) return;
  // This only marks each shell dead; a shell leaves Shells() only through SetOwner, which its
  // destructor calls.
  for (TBullet* b : tank->Shells()) b->MarkDead();
}
