/*
 * Places, times and hands out gems, and holds the form's freeze of other teams. A gem counts Life
 * down each move step while checking collisions, and on expiry it dies and leaves an explosion.
 * The first tank to touch it gets ApplyGem's effect for its kind plus 1000 points. Some kinds call
 * back into the form for freezes and help planes.
 */
#include "game/Gem.h"

#include <algorithm>

#include "game/Explosions.h"
#include "game/Main2.h"
#include "game/Tank.h"

namespace {

const char* const kGemPictures[kGemKinds] = {
    "ScanBullet1",    "ScanBullet3",     "ScanBullet5",     "AddBulletSpeed", "SubBulletSpeed",
    "AddShotSpeed",   "AddBulletPower",  "AddBullets",      "GemBulletSize8", "GemBulletSize16",
    "GemBulletSize24", "AddTankLife",    "AddTankSpeed",    "HideTank",       "SuperTank",
    "StopTank",       "AllPass",         "Plane",           "GemClever"};

}  // namespace

const char* GemPicture(int kind) { return kind >= 0 && kind < kGemKinds ? kGemPictures[kind] : nullptr; }

TGemSprite::TGemSprite(dx::TSprite* AParent) : dx::TImageSprite(AParent) {
  TMainForm* form = FormOf(this);
  if (form == nullptr) return;
  Life = form->GemLife;
  // The clamp keeps Kind a valid index into the picture table even if RandomInt returns a value
  // outside 0..18.
  Kind = uint8_t(std::clamp(form->RandomInt(kGemKinds), 0, kGemKinds - 1));
  SpriteImage = form->ImageList.FindPicture(GemPicture(Kind));
  // Snaps to the centre of a 32-pixel cell: a draw of 70 gives 32*2+16 = 80.
  PosX = 32 * (form->RandomInt(form->W()) / 32) + 16;
  PosY = 32 * (form->RandomInt(form->H()) / 32) + 16;
  SetZOrder(9);
  form->PlayWave("GemBorn");
}

void TGemSprite::MoveSelf(int MoveCount) {
  dx::TImageSprite::MoveSelf(MoveCount);
  Life -= 1;
  // When Life reaches 0 the gem expires on this step; collisions are checked only while it still
  // lives.
  if (Life > 0) {
    CheckCollisions();
    return;
  }
  TMainForm* form = FormOf(this);
  if (form != nullptr) form->PlayWave("短爆炸声0");
  MarkDead();
  auto* e = new TExplosion(Parent);
  e->SetZOrder(10);
  // Offsetting by half the explosion's box centres the explosion on the gem's position.
  e->PosX = PosX - e->BoxWidth / 2.0;
  e->PosY = PosY - e->BoxHeight / 2.0;
}

void TGemSprite::HandleCollision(dx::TSprite* Other, bool& CollisionDone) {
  // taken_ stops a second tank that collides in the same step from taking the gem again.
  if (taken_) return;
  auto* taker = dynamic_cast<TTank*>(Other);
  if (taker == nullptr) return;
  taken_ = true;
  CollisionDone = true;
  Collidable = false;
  ApplyGem(Kind, *taker);
  taker->Score = AddClamped(taker->Score, 1000);
  MarkDead();
  if (TMainForm* form = FormOf(this)) form->PlayWave("吃宝");
}

void ApplyGem(int kind, TTank& t) {
  TMainForm* form = t.Form();
  switch (kind) {
    case 0: t.Spread = 0; break;
    case 1: t.Spread = 1; break;
    case 2: t.Spread = 2; break;
    // Bullet speed moves in steps of 50 within 500..4000, while cases 6 and 7 cap power at 1000
    // and shots at 60.
    case 3: t.BulletSpeed = std::min(t.BulletSpeed + 50, 4000.0); break;
    case 4: t.BulletSpeed = std::max(t.BulletSpeed - 50, 500.0); break;
    case 5: t.ReloadTicks = std::max(AddClamped(t.ReloadTicks, -1), 0); break;
    case 6: t.BulletPower = std::min(AddClamped(t.BulletPower, 50), 1000); break;
    case 7: t.MaxShots = std::min(AddClamped(t.MaxShots, 1), 60); break;
    case 8: t.BulletSize = 8; break;
    case 9: t.BulletSize = 16; break;
    case 10: t.BulletSize = 24; break;
    case 11:
      t.Life = std::min(AddClamped(t.Life, 100), form != nullptr ? form->MaxLife : 2000);
      // At 400 life or more, the animation switches to the first two frames.
      if (t.Life >= 400) {
        t.FirstFrame = 0;
        t.FrameCount = 2;
      }
      break;
    case 12: t.Speed = std::min(t.Speed + 100, 1000.0); break;
    case 13:
      // The timers restart from Tick 0, and without a form the duration is 300.
      t.HideUntil = form != nullptr ? form->PowerUpTime : 300;
      t.Tick = 0;
      t.LastShotTick = 0;
      t.Shown = false;
      break;
    case 14:
      t.SuperUntil = form != nullptr ? form->PowerUpTime : 300;
      t.Tick = 0;
      t.LastShotTick = 0;
      t.State = tsSuper;
      t.FirstFrame = 3;
      t.FrameCount = 2;
      break;
    case 15:
      if (form != nullptr) form->FreezeOtherTeams(t.Team);
      break;
    case 16:
      t.AllPass = 1;
      t.SetZOrder(9);
      break;
    case 17:
      if (form != nullptr) {
        form->CallHelpPlanes(t.Team, 7 + form->RandomInt(4));
        form->PlayWave("飞机声");
      }
      break;
    case 18:
      t.Clever = 1;
      t.LastShotTick = 0;
      break;
    default: break;
  }
}

void TMainForm::FreezeOtherTeams(int32_t team) {
  const int n = SpriteEngine.SpriteCount();
  // Both bounds are checked, so the loop stops at the smaller of the sprite count and the child
  // count.
  for (int i = 0; i < n && i < SpriteEngine.ChildCount(); ++i) {
    auto* t = dynamic_cast<TTank*>(SpriteEngine.ChildAt(i));
    if (t == nullptr || t->Team == team) continue;
    // A freeze adds 300 to any freeze already running instead of replacing it.
    t->FreezeUntil = AddClamped(t->FreezeUntil, 300);
    t->Tick = 0;
    t->LastShotTick = 0;
    t->State = tsFrozen;
  }
}
