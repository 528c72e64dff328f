// What a shell does to the sprites its scan reports: terrain and tanks are worn down and
// destroyed, shells of the other side cancel out, shooters score, enemies killed are counted, and
// a destroyed player tank is replaced while the pair has lives in hand.
#include "game/Bullet.h"
#include "game/EnemyBoss.h"
#include "game/EnemyTank.h"
#include "game/Explosions.h"
#include "game/HelpPlane.h"
#include "game/Main2.h"
#include "game/MyTank.h"
#include "game/Terrain.h"

namespace {

// Five explosions scattered over twice the shell's box around its corner; each explosion's frame
// is drawn before its position.
template <class Explosion>
void Scatter(TMainForm& form, const TBullet& shell) {
  for (int i = 0; i < 5; ++i) {
    auto* e = new Explosion(&form.SpriteEngine);
    e->SetZOrder(10);
    const int32_t r = form.RandomInt(2 * shell.BoxWidth);
    const int32_t q = form.RandomInt(2 * shell.BoxHeight);
    // The -16 shifts each explosion up and left from the offset drawn over twice the shell's box.
    e->PosX = shell.PosX + r - 16;
    e->PosY = shell.PosY + q - 16;
  }
}

void SmallExplosion(dx::TSprite* parent, double x, double y) {
  auto* e = new TExplosion(parent);
  e->SetZOrder(9);
  // Centres the explosion on (x, y) by its own box: a 32-pixel explosion at x 100 gets PosX 84.
  e->PosX = x - e->BoxWidth / 2.0;
  e->PosY = y - e->BoxHeight / 2.0;
}

}  // namespace

void TBullet::HandleCollision(dx::TSprite* Other, bool& CollisionDone) {
  // One sprite per scan: once this shell is gone, the rest of its scan is left alone.
  if (DeadMarked() || Other->DeadMarked()) return;
  TTank* owner = owner_;
  // A shell whose tank is gone or dying removes itself and hits nothing.
  if (owner == nullptr || owner->DeadMarked()) {
    MarkDead();
    return;
  }
  TMainForm* form = owner->Form();
  if (form == nullptr) return;
  // The help plane's shells hit silently; every other owner plays the hit sound.
  const bool loud = dynamic_cast<THelpPlane*>(owner) == nullptr;

  if (auto* terr = dynamic_cast<TTerrSprite*>(Other)) {
    // Terrain with bit 2 of Attr set lets shells through: no damage, and the shell flies on.
    if ((terr->Attr & 2) != 0) return;
    // AddClamped keeps the subtraction from wrapping; with Life 100 and Power 50, the second hit
    // brings it to 0 and marks it dead.
    terr->Life = AddClamped(terr->Life, -int64_t(Power));
    if (terr->Life <= 0) terr->MarkDead();
    if (loud) form->PlayWave("kan!!");
    MarkDead();
    CollisionDone = true;
    // This explosion is centred on the shell's box; a tank hit below uses the shell's corner
    // instead.
    SmallExplosion(Parent, PosX + BoxWidth / 2.0, PosY + BoxHeight / 2.0);
    return;
  }

  if (auto* tank = dynamic_cast<TTank*>(Other)) {
    // Hidden tanks, the shooter itself and its teammates are skipped, and the shell flies on.
    if (!tank->Shown || tank == owner || tank->Team == owner->Team) return;
    // A tank in tsSuper loses no life, yet the shooter still scores Power.
    if (tank->State != tsSuper) tank->Life = AddClamped(tank->Life, -int64_t(Power));
    owner->Score = AddClamped(owner->Score, Power);
    // The saved scores are what a re-entered player tank starts from.
    if (owner == form->Player1Tank) form->Saved1.Score = owner->Score;
    if (owner == form->Player2Tank) form->Saved2.Score = owner->Score;
    // When a player's shell hits a clever enemy, the enemy turns to face opposite the shooter's
    // direction.
    if (owner->Team == 0)
      if (auto* enemy = dynamic_cast<TEnemyTank*>(tank); enemy != nullptr && enemy->Clever) {
        enemy->Dir = OppositeDir(owner->Dir);
        enemy->UpdateImage();
      }
    // DestroyTank only marks the tank dead, so the sound and frame change below can still touch
    // it.
    if (tank->Life <= 0) form->DestroyTank(*tank, *this);
    if (loud) form->PlayWave("kan!!");
    if (tank->Life <= 400) tank->FirstFrame = 1;
    SmallExplosion(Parent, PosX, PosY);
    MarkDead();
    CollisionDone = true;
    return;
  }

  if (auto* shell = dynamic_cast<TBullet*>(Other)) {
    const TTank* other = shell->owner_;
    // Shells of one team pass through each other, and an ownerless shell is left alone.
    if (other == nullptr || other->Team == owner->Team) return;
    shell->MarkDead();
    if (loud) form->PlayWave("kan!!");
    MarkDead();
    CollisionDone = true;
  }
}

void TMainForm::DestroyTank(TTank& tank, const TBullet& shell) {
  // Enemies and the boss add to KilledCount and scatter red explosions; a player tank adds to
  // DeathTotal, scatters big ones and may come back through PlayerDied.
  if (dynamic_cast<TEnemyTank*>(&tank) != nullptr || dynamic_cast<TEnemyBoss*>(&tank) != nullptr) {
    KilledCount = AddClamped(KilledCount, 1);
    Scatter<TExplosionRed>(*this, shell);
  } else if (dynamic_cast<TMyTank*>(&tank) != nullptr) {
    DeathTotal = AddClamped(DeathTotal, 1);
    Scatter<TExplosionBig>(*this, shell);
    PlayerDied(tank);
  }
  KillBulletsOf(&tank);
  tank.MarkDead();
  // PlayerDied may have re-entered the player, setting the Alive flag back to 1 with a new tank;
  // only a player still out has its pointer cleared.
  if (!Player1Alive) Player1Tank = nullptr;
  if (!Player2Alive) Player2Tank = nullptr;
}

void TMainForm::PlayerDied(const TTank& tank) {
  // When the tank is player 1's, second stays false even if both pointers name it.
  const bool first = &tank == Player1Tank;
  const bool second = !first && &tank == Player2Tank;
  if (first) {
    Player1Alive = 0;
    Deaths1 = AddClamped(Deaths1, 1);
  } else if (second) {
    Player2Alive = 0;
    Deaths2 = AddClamped(Deaths2, 1);
  }
  // Re-entry needs DeathTotal of at most Lives1 + Lives2 + 1: with 3 lives each, up to 7 deaths
  // allow it. The int64_t sum cannot overflow.
  if (int64_t(Lives1) + Lives2 + 1 < DeathTotal) return;
  // Each player must also have no more deaths than lives: Deaths1 2 with Lives1 2 still re-enters.
  if (first && Deaths1 <= Lives1)
    ReEnterPlayer(1);
  else if (second && Deaths2 <= Lives2)
    ReEnterPlayer(2);
}

TMyTank* TMainForm::PlacePlayerTank(int player) {
  auto* t = new TMyTank(&SpriteEngine);
  (player == 1 ? Player1Tank : Player2Tank) = t;
  t->Team = 0;
  // Spawn cells are 32 pixels: column 5 gives PosX 160.
  t->PosX = double(PlayerSpawnCol) * 32;
  t->PosY = double(PlayerSpawnRow) * 32;
  t->SetZOrder(1);
  t->FrameCount = 2;
  t->FrameLoop = true;
  t->FrameSpeed = 0.01;
  if (player == 2) t->UsePlayer2Keys();
  return t;
}

TMyTank* TMainForm::ReEnterPlayer(int player) {
  TMyTank* t = PlacePlayerTank(player);
  // The saved score is added to the new tank's own, and each 50000 points is one rank: 120000
  // gives rank 2.
  t->Score = AddClamped(t->Score, (player == 1 ? Saved1 : Saved2).Score);
  t->RankLevel = t->Score / 50000;
  (player == 1 ? Player1Alive : Player2Alive) = 1;
  return t;
}
