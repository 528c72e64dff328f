/*
 * Gives the help plane fixed weapons and a picture, and moves it right each step. Past the right
 * edge it is removed together with its bullets. A team's formation is spawned from here.
 */
#include "game/HelpPlane.h"

#include "game/Main2.h"

THelpPlane::THelpPlane(dx::TSprite* AParent) : TTank(AParent) {
  Speed = 500;
  SuperUntil = 0;
  MaxShots = 10;
  ReloadTicks = 10;
  BulletSize = 8;
  BulletSpeed = 800;
  BulletPower = 800;
  Spread = 2;
  State = tsNormal;
  Dir = dirRight;
  SetPicture("HelpPlane");
  if (SpriteImage != nullptr) {
    BoxWidth = SpriteImage->Width();
    BoxHeight = SpriteImage->Height();
  }
  PixelExact = false;
  PosX = 0;
  PosY = 100;
  SetZOrder(19);
  FrameCount = 4;
}

void THelpPlane::MoveSelf(int MoveCount) {
  TTank::MoveSelf(MoveCount);
  Tick += 1;
  // With Speed 500 and MoveCount 20, the plane moves 10 pixels.
  PosX += Speed / 1000.0 * MoveCount;
  TMainForm* form = Form();
  if (form != nullptr && PosX > form->W()) {
    form->KillBulletsOf(this);
    MarkDead();
    return;
  }
  FireVolley();
}

void TMainForm::CallHelpPlanes(int32_t team, int32_t n) {
  if (n <= 0) return;
  const int32_t b = TruncInt(double(DXDraw.Surface().Height()) / (2.0 * n + 1));
  const int32_t c = n / 2;
  for (int32_t i = 0; i < n; ++i) {
    auto* plane = new THelpPlane(&SpriteEngine);
    plane->Team = team;
    plane->PosY = double(2 * int64_t(i) + 1) * b;
    // Example: n = 7 on a 600-pixel surface gives b = 40 and planes at y = 40, 120, ..., 520. With
    // c = 3, k runs 0,1,2,3,2,1,0, so x is -288, -192, -96, 0, -96, -192, -288: a V pointing
    // right.
    const int32_t k = i <= c ? i : n - 1 - i;
    plane->PosX = double(int64_t(k) - c) * 96;
  }
}
