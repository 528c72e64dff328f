#pragma once
// Actors placed on the field by hand: a started form with the scripted random source, and
// helpers that put enemies, the boss, player tanks, shells and terrain where a case needs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/Bullet.h"
#include "game/EnemyBoss.h"
#include "game/EnemyTank.h"
#include "game/Explosions.h"
#include "game/Gem.h"
#include "game/HelpPlane.h"
#include "game/Main2.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "tests/game/FormFixture.h"

class ActorFixture : public FormFixture {
 public:
  // Public, so that the cases of a table (lambdas given the fixture) can use them too.
  using FormFixture::PlaysOf;
  using FormFixture::script_;

  // A started form in the playing scene (its Scene set, no level entered) whose random draws
  // come from script_; nothing is on the field yet. Cases move the engine themselves.
  TMainForm& Field() {
    TMainForm& f = Start(true);
    f.Scene = ScenePlaying;
    script_.draws.clear();
    script_.queue.clear();
    backend_.audio.log.clear();
    return f;
  }

  // An enemy tank past its blink-in: kind, picture and statistics applied, collidable.
  TEnemyTank* Enemy(TMainForm& f, double x, double y, int kind = 0, uint8_t dir = dirDown) {
    auto* e = new TEnemyTank(&f.SpriteEngine);
    e->Team = 10;
    e->Dir = dir;
    e->SetKind(kind);
    e->State = tsNormal;
    e->FrameCount = 2;
    e->Collidable = true;
    e->PosX = x;
    e->PosY = y;
    return e;
  }
  // The same, frozen for good: it stands, does not fire and draws nothing, yet stays a partner.
  TEnemyTank* StillEnemy(TMainForm& f, double x, double y, int life = 1000) {
    TEnemyTank* e = Enemy(f, x, y);
    e->Life = life;
    e->State = tsFrozen;
    e->FreezeUntil = 1 << 30;
    return e;
  }
  TEnemyBoss* Boss(TMainForm& f, double x, double y) {
    auto* b = new TEnemyBoss(&f.SpriteEngine);
    b->State = tsNormal;
    b->FrameCount = 2;
    b->Collidable = true;
    b->PosX = x;
    b->PosY = y;
    return b;
  }
  // Player n's tank by the game's own re-entry, moved to (x, y) and past its blink-in.
  TMyTank* Player(TMainForm& f, int n, double x, double y) {
    TMyTank* t = f.ReEnterPlayer(n);
    t->State = tsNormal;
    t->Collidable = true;
    t->PosX = x;
    t->PosY = y;
    return t;
  }
  // A shell of the owner (counted in its ShotsAlive as a volley would), standing still unless a
  // speed is given.
  TBullet* Shell(TMainForm& f, TTank* owner, double x, double y, int32_t power = 100,
                 double speed = 0, double angle = 0) {
    auto* b = new TBullet(&f.SpriteEngine);
    if (owner != nullptr) {
      b->SetOwner(owner);
      owner->ShotsAlive += 1;
    }
    b->PosX = x;
    b->PosY = y;
    b->Power = power;
    b->Speed = speed;
    b->Angle = angle;
    return b;
  }
  TTerrSprite* Cell(TMainForm& f, double x, double y, uint8_t attr, int32_t life = 1000) {
    auto* t = new TTerrSprite(&f.SpriteEngine);
    t->PosX = x;
    t->PosY = y;
    t->BoxWidth = t->BoxHeight = 32;
    t->Attr = attr;
    t->Life = life;
    return t;
  }

  // The engine's children of one class, in creation order.
  template <class T>
  static std::vector<T*> All(TMainForm& f) {
    std::vector<T*> out;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* s = dynamic_cast<T*>(f.SpriteEngine.ChildAt(i))) out.push_back(s);
    return out;
  }
  // Children of exactly this class (an explosion kind, not its relatives).
  template <class T>
  static int CountExactly(TMainForm& f) {
    int n = 0;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (f.SpriteEngine.ChildAt(i) != nullptr && typeid(*f.SpriteEngine.ChildAt(i)) == typeid(T)) ++n;
    return n;
  }
  static int ShellsOf(TMainForm& f, const TTank* owner) {
    int n = 0;
    for (TBullet* b : All<TBullet>(f))
      if (b->Owner() == owner) ++n;
    return n;
  }
  // The next n queued draws all give r.
  void Queue(int n, double r) {
    for (int i = 0; i < n; ++i) script_.queue.push_back(r);
  }
};
