/*
 * The player's tank. The constructor sets life, speed and shot power from the form's difficulty,
 * or boosts them when a key chord is held. MoveSelf runs each tick: after the base step it
 * advances its own Tick and ends the frozen, super and hidden states once their tick marks pass.
 * It then moves in at most one direction, keeps the tank on screen and checks collisions. Last it
 * reads the give and fire keys. HandleCollision pushes the tank back out of solid terrain along
 * the axis it is moving on.
 */
#include "game/MyTank.h"

#include "game/Main2.h"
#include "game/Terrain.h"

namespace {

// The hidden power-up's key combination: left Ctrl, left Alt and the letter K held together, a
// chord no player's keys come near.
constexpr int kPowerUpKeys[] = {dx::VK_LCONTROL, dx::VK_LMENU, 'K'};

}  // namespace

// Reads the OS key state at the moment of the call; the constructor checks it once, so the chord
// counts only while a tank is being created.
bool HiddenPowerUpHeld(TMainForm& form) {
  for (int vk : kPowerUpKeys)
    if (!form.Host.OsKeyDown(vk)) return false;
  return true;
}

TMyTank::TMyTank(dx::TSprite* AParent) : TTank(AParent) {
  TMainForm* form = Form();
  // With no form the difficulty is 0; at difficulty 2, Speed is 300 + 100 = 400 and BulletPower is
  // 200 + 100 = 300.
  const int32_t d = form != nullptr ? form->Difficulty : 0;
  GiveLife = 0;
  Life = 1500;
  Dir = dirUp;
  MaxShots = 4;
  Speed = 300 + 50.0 * d;
  BulletPower = AddClamped(200, 50 * int64_t(d));
  if (form != nullptr && HiddenPowerUpHeld(*form)) {
    Life = 15000;
    MaxShots = 30;
    BulletSpeed = 1500;
    BulletPower = 500;
    BulletSize = 24;
    Spread = 2;
    ReloadTicks = 2;
    // These two change the form, so the chord also raises the enemy pressure of the whole level.
    form->BaseEnemyCount = 100;
    form->SpawnInterval = 15;
  }
  RankLevel = Score / 50000;
}

TMyTank::~TMyTank() = default;

// Player 2's input state numbers, checked by Held against DXInput.States.
void TMyTank::UsePlayer2Keys() {
  KeyFire = 9;
  KeyUp = 5;
  KeyDown = 6;
  KeyLeft = 7;
  KeyRight = 8;
  KeyGiveOn = 10;
  KeyGiveOff = 12;
}

bool TMyTank::Held(uint8_t state) const {
  TMainForm* form = Form();
  return form != nullptr && form->DXInput.States.Contains(state);
}

void TMyTank::MoveSelf(int MoveCount) {
  TTank::MoveSelf(MoveCount);
  Tick += 1;
  // A frozen tank neither steers nor fires; it thaws on the first tick after FreezeUntil.
  if (State == tsFrozen) {
    if (Tick > FreezeUntil) {
      FreezeUntil = 0;
      State = tsNormal;
    }
    return;
  }
  if (State != tsNormal && State != tsSuper) return;
  if (State == tsSuper && Tick > SuperUntil) {
    State = tsNormal;
    SuperUntil = 0;
    Collidable = true;
    FirstFrame = Life <= 400 ? 1 : 0;
  }
  if (!Shown && Tick > HideUntil) {
    HideUntil = 0;
    Shown = true;
  }
  TMainForm* form = Form();
  // Steering: the first held key in this order decides; the tank turns and moves in one step.
  struct Steer {
    uint8_t key, dir;
    const char* picture;
    double dx, dy;
  };
  const Steer steers[] = {{KeyUp, dirUp, "MyTankUP", 0, -1},
                          {KeyDown, dirDown, "MyTankDown", 0, 1},
                          {KeyLeft, dirLeft, "MyTankLeft", -1, 0},
                          {KeyRight, dirRight, "MyTankRight", 1, 0}};
  // Pixels per tick: at Speed 300 and MoveCount 33, d is 9.9.
  const double d = Speed / 1000.0 * MoveCount;
  for (const Steer& s : steers) {
    if (!Held(s.key)) continue;
    if (Dir != s.dir) {
      Dir = s.dir;
      SetPicture(s.picture);
    }
    PosX += s.dx * d;
    PosY += s.dy * d;
    if (form != nullptr) form->PlayWave("Hum");
    break;
  }
  ClampToScreen();
  CheckCollisions();
  // When both give keys are held, off wins because it is checked second.
  if (Held(KeyGiveOn)) GiveLife = 1;
  if (Held(KeyGiveOff)) GiveLife = 0;
  if (Held(KeyFire)) FireVolley();
}

namespace {

// The corner slide along one axis: pos and size are the tank's along that axis, opos and osize
// the obstacle's, t the tolerance.
double Slide(double pos, int size, double opos, int osize, int t) {
  // Example with t 10, an obstacle at 64 and osize 32: pos 70 gives a = 26, too far, then b = 6,
  // so the tank lines up at 64.
  const int32_t a = TruncInt(opos + osize - pos);
  if (a >= 0 && a <= t) return SnapDown32(pos) + 32;
  const int32_t b = TruncInt(pos - opos);
  if (b >= 0 && b <= t) return opos;
  if (size + pos - opos < t) return SnapDown32(pos);
  return pos;
}

}  // namespace

void TMyTank::HandleCollision(dx::TSprite* Other, bool& CollisionDone) {
  if (Other->DeadMarked()) return;
  auto* terr = dynamic_cast<TTerrSprite*>(Other);
  // Dead sprites, non-terrain sprites and terrain with bit 0 of Attr set never block the tank;
  // nothing blocks it while AllPass is set.
  if (terr == nullptr || AllPass || (terr->Attr & 1) != 0) return;
  CollisionDone = false;
  const TMainForm* form = Form();
  // Without a form the tolerance is 10, the same value FormCreate sets.
  const int t = form != nullptr ? form->SlideTolerance : 10;
  switch (Dir) {
    case dirUp:
      PosY = SnapDown32(Other->PosY + Other->BoxHeight);
      PosX = Slide(PosX, BoxWidth, Other->PosX, Other->BoxWidth, t);
      break;
    case dirDown:
      PosY = SnapDown32(Other->PosY - 1);
      PosX = Slide(PosX, BoxWidth, Other->PosX, Other->BoxWidth, t);
      break;
    case dirLeft:
      PosX = SnapDown32(Other->PosX + Other->BoxWidth);
      PosY = Slide(PosY, BoxHeight, Other->PosY, Other->BoxHeight, t);
      break;
    case dirRight:
      PosX = SnapDown32(Other->PosX - 1);
      PosY = Slide(PosY, BoxHeight, Other->PosY, Other->BoxHeight, t);
      break;
    default:
      break;
  }
}
