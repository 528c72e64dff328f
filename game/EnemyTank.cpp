/*
 * Runs the ordinary enemy: kind statistics that grow with difficulty, a picture for each kind and
 * direction, and driving that turns when blocked. MoveSelf applies SetKind when the 60-tick
 * blink-in ends. Each step after that may force a turn by chance, moves along Dir, clamps to the
 * screen and runs the collision scan. HandleCollision adjusts BlockCount or pushes the tank back,
 * and MoveSelf turns it once BlockCount reaches TurnThreshold.
 */
#include "game/EnemyTank.h"

#include "game/Main2.h"
#include "game/Terrain.h"

TEnemyKindStats EnemyKindStats(int32_t kind, int32_t difficulty) {
  const int32_t d = difficulty;
  switch (kind) {
    // Each difficulty step adds 50 to life, speed and power and 100 to shell speed: kind 0 at
    // difficulty 2 has life 400, speed 400, power 200 and shell speed 700.
    case 0: return {300 + 50 * d, 300.0 + 50 * d, 100 + 50 * d, 500.0 + 100 * d, 0};
    case 1: return {200 + 50 * d, 600.0 + 50 * d, 150 + 50 * d, 800.0 + 100 * d, 0};
    case 2: return {300 + 50 * d, 400.0 + 50 * d, 200 + 50 * d, 500.0 + 100 * d, 16};
    default: return {600 + 50 * d, 200.0 + 50 * d, 300 + 50 * d, 300.0 + 100 * d, 24};
  }
}

TEnemyTank::TEnemyTank(dx::TSprite* AParent) : TTank(AParent) {
  if (SpriteImage != nullptr) {
    BoxWidth = SpriteImage->Width();
    BoxHeight = SpriteImage->Height();
    FrameCount = SpriteImage->PatternTotal();
  }
  PixelExact = false;
  FrameLoop = true;
  FrameSpeed = 0.015;
  Speed = 200;
  Life = 400;
  TurnThreshold = 50;
}

void TEnemyTank::SetKind(int32_t k) {
  if (k < 0 || k > 3) return;
  Kind = k;
  UpdateImage();
  const TMainForm* form = Form();
  // Without a form, the tank gets the difficulty-0 statistics.
  const TEnemyKindStats s = EnemyKindStats(k, form != nullptr ? form->Difficulty : 0);
  Life = s.Life;
  Speed = s.Speed;
  BulletPower = s.BulletPower;
  BulletSpeed = s.BulletSpeed;
  if (s.BulletSize != 0) BulletSize = s.BulletSize;
}

void TEnemyTank::UpdateImage() {
  if (Kind < 0 || Kind > 3 || Dir > dirDown) return;
  static const char* const kWords[] = {"Left", "Right", "UP", "Down"};
  const std::string name = "Tank" + std::to_string(Kind + 1) + kWords[Dir];
  SetPicture(name.c_str());
}

void TEnemyTank::TurnRandomly() {
  TMainForm* form = Form();
  if (form == nullptr) return;
  // A source that keeps giving the current direction (a scripted one run dry) must not hang
  // the game: after many equal draws the next direction is taken.
  for (int tries = 0; tries < 1000; ++tries) {
    const int32_t d = form->RandomInt(4);
    if (d != Dir) {
      Dir = uint8_t(d);
      return;
    }
  }
  // After 1000 equal draws, the direction just steps on to the next of the four.
  Dir = uint8_t((Dir + 1) % 4);
}

void TEnemyTank::MoveSelf(int MoveCount) {
  TTank::MoveSelf(MoveCount);
  Tick += 1;
  if (State == tsBlinking && Tick > 60) {
    State = tsNormal;
    SetKind(Kind);
    FirstFrame = 0;
    FrameCount = 2;
    Collidable = true;
    return;
  }
  if (!RunEnemyTimers()) return;
  TMainForm* form = Form();
  // The branches below keep this value only when the tank is blocked or clamped; a free move
  // resets it to 0.
  if (form != nullptr && form->RandomReal() < form->TurnChance) BlockCount = TurnThreshold * 4;
  Collidable = true;
  // Speed 200 with MoveCount 10 moves 2 pixels.
  const double d = Speed / 1000.0 * MoveCount;
  switch (Dir) {
    case dirUp: PosY -= d; break;
    case dirDown: PosY += d; break;
    case dirLeft: PosX -= d; break;
    case dirRight: PosX += d; break;
    default: break;
  }
  const bool clamped = ClampToScreen();
  const int m = CheckCollisions();
  // With AllPass, scan hits never count. A clamp adds 10, so with threshold 50 the fifth clamped
  // step in a row turns the tank.
  if (m > 0 && !AllPass)
    BlockCount = AddClamped(BlockCount, m);
  else if (clamped)
    BlockCount = AddClamped(BlockCount, 10);
  else
    BlockCount = 0;
  // Turning resets the count and loads the picture for the new direction.
  if (BlockCount >= TurnThreshold) {
    BlockCount = 0;
    TurnRandomly();
    UpdateImage();
  }
  FireVolley();
}

namespace {

// Snaps a coordinate to the grid line below it when within the tolerance, else to the next one.
double SnapAcross(double c, int tolerance) {
  // Cells are 32 pixels: with tolerance 10, c 70 (base 64) snaps back to 64, and c 80 moves on to
  // 96.
  const int32_t base = TruncInt(c / 32) * 32;
  return c - base < tolerance ? base : base + 32;
}

}  // namespace

void TEnemyTank::HandleCollision(dx::TSprite* Other, bool& CollisionDone) {
  auto* terr = dynamic_cast<TTerrSprite*>(Other);
  if (terr == nullptr || terr->DeadMarked() || AllPass) return;
  // This is checked before the push-back, so a passable cell never moves the tank.
  if ((terr->Attr & 1) != 0) {
    BlockCount -= 1;
    return;
  }
  CollisionDone = false;
  const TMainForm* form = Form();
  // Without a form, the slide tolerance is 10 pixels.
  const int t = form != nullptr ? form->SlideTolerance : 10;
  switch (Dir) {
    case dirUp:
      // The new edge comes from the block's far side (or one pixel short of its near side) through
      // SnapDown32, and SnapAcross slides the other axis onto a grid line.
      PosY = SnapDown32(Other->PosY + Other->BoxHeight);
      PosX = SnapAcross(PosX, t);
      break;
    case dirDown:
      PosY = SnapDown32(Other->PosY - 1);
      PosX = SnapAcross(PosX, t);
      break;
    case dirLeft:
      PosX = SnapDown32(Other->PosX + Other->BoxWidth);
      PosY = SnapAcross(PosY, t);
      break;
    case dirRight:
      PosX = SnapDown32(Other->PosX - 1);
      PosY = SnapAcross(PosY, t);
      break;
    default:
      break;
  }
}
