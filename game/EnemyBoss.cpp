/*
 * Runs the boss: fixed heavy statistics, a 60-tick blink-in, a chase toward a player tank and
 * shells aimed at that tank's centre. MoveSelf runs the shared tank step and ends the blink once
 * it runs past 60 ticks. After that, whenever RunEnemyTimers allows, it steps toward Target,
 * clamps to the screen and fires a volley.
 */
#include "game/EnemyBoss.h"

#include <cmath>

#include "game/Bullet.h"
#include "game/Main2.h"
#include "game/MyTank.h"

double BossAimAngle(double dx, double dy) {
  const double a = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx);
  // The turn is taken as 6.283 radians, so the degrees come out a little above the true ones.
  const double deg = a / 6.283 * 360;
  // Truncation, then +360 and % 360, fold negative angles: dx 0 and dy -1 give about -90 degrees,
  // whole 270 and angle 192.
  const int32_t whole = (TruncInt(deg) + 360) % 360;
  return whole * 256.0 / 360.0;
}

TEnemyBoss::TEnemyBoss(dx::TSprite* AParent) : TTank(AParent) {
  Team = 10;
  SetZOrder(9);
  Life = 2000;
  Speed = 300;
  BulletPower = 200;
  BulletSpeed = 500;
  BulletSize = 16;
  ReloadTicks = 30;
}

const TTank* TEnemyBoss::Target() const {
  const TMainForm* form = Form();
  if (form == nullptr) return nullptr;
  if (form->Player1Tank != nullptr) return form->Player1Tank;
  return form->Player2Tank;
}

double TEnemyBoss::AimAngle(const TBullet& shell) const {
  const TTank* target = Target();
  // With no player tank, the shell goes straight down.
  if (target == nullptr) return 192;
  // dy is the shell's centre minus the target's, so a target higher on the screen gives a positive
  // dy, as angle 64 (up) expects.
  const double dy = (shell.PosY + shell.BoxHeight / 2.0) - (target->PosY + target->BoxHeight / 2.0);
  const double dx = (target->PosX + target->BoxWidth / 2.0) - (shell.PosX + shell.BoxWidth / 2.0);
  return BossAimAngle(dx, dy);
}

void TEnemyBoss::MoveSelf(int MoveCount) {
  TTank::MoveSelf(MoveCount);
  Tick += 1;
  if (State == tsBlinking && Tick > 60) {
    State = tsNormal;
    FirstFrame = 0;
    FrameCount = 2;
    Collidable = true;
    SetPicture("EnemyBoss");
    return;
  }
  if (!RunEnemyTimers()) return;
  // The chase steps per tick, not per move unit.
  if (const TTank* target = Target()) {
    const double step = Speed / 1000.0;
    PosX += PosX > target->PosX ? -step : step;
    PosY += PosY > target->PosY ? -step : step;
  }
  ClampToScreen();
  FireVolley();
}
