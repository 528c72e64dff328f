// The sprite engine's orders and rules: overlap, draw order, move pass, dead list, collision
// scan, lookup under a point, animation, background maps.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dx/ImageList.h"
#include "platform/dx/Sprite.h"

namespace dx {
namespace {

// A sprite that reports what the engine does with it.
struct Probe : TSprite {
  // The parent is passed on to TSprite, which places the probe under the engine or under another
  // sprite. With a null Log the probe records nothing.
  Probe(TSprite* parent, std::string id, std::vector<std::string>* log)
      : TSprite(parent), Id(std::move(id)), Log(log) {}
  // Each destruction adds "free Id" to the log, so tests can check the order used by FreeDead and
  // ClearChildren.
  ~Probe() override {
    if (Log) Log->push_back("free " + Id);
  }
  void DrawSelf() override {
    if (Log) Log->push_back("draw " + Id);
  }
  void MoveSelf(int n) override {
    if (Log) Log->push_back("move " + Id);
    if (OnMove) OnMove(n);
  }
  void HandleCollision(TSprite* other, bool& done) override {
    // The partner is cast to Probe. Every sprite in these collision tests is made as a Probe.
    // Entries read "hit asker>partner".
    if (Log) Log->push_back("hit " + Id + ">" + static_cast<Probe*>(other)->Id);
    if (OnHit) OnHit(other, done);
  }
  std::string Id;
  std::vector<std::string>* Log;
  std::function<void(int)> OnMove;
  std::function<void(TSprite*, bool&)> OnHit;
};

// The new probe belongs to its parent and is later freed by ClearChildren, FreeDead or the
// engine's own teardown. The default box is 32 x 32 at the origin with Z 0.
Probe* Make(TSprite* parent, const std::string& id, std::vector<std::string>* log, double x = 0,
            double y = 0, int w = 32, int h = 32, int z = 0) {
  auto* p = new Probe(parent, id, log);
  p->PosX = x;
  p->PosY = y;
  p->BoxWidth = w;
  p->BoxHeight = h;
  p->SetZOrder(z);
  return p;
}

// Keeps the entries that start with prefix (rfind at position 0) and strips the prefix. For
// example, {"hit A>B", "draw A"} with prefix "hit " gives {"A>B"}.
std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> r;
  for (auto& s : log)
    if (s.rfind(prefix, 0) == 0) r.push_back(s.substr(prefix.size()));
  return r;
}

// Members are built in the order they are declared. The engine takes the surface's address, so
// surface comes first. The log outlives the engine, so the "free" entries written while the engine
// is destroyed still have somewhere to go.
class DxEngineTest : public ::testing::Test {
 protected:
  TDirectDrawSurface surface{1024, 768};
  std::vector<std::string> log;
  TSpriteEngine engine{&surface};
};

struct OverlapCase {
  const char* name;
  double ax, ay;
  int aw, ah;
  double bx, by;
  int bw, bh;
  bool collide;
};

// Positions are truncated to integers and the boxes must overlap strictly. Touching edges or
// corners do not count. For example, 31.9 becomes 31, so A spans [31, 63) and only touches B at
// 63. -0.5 becomes 0, so A [0, 32) only touches B [-32, 0). A 0 x 0 box collides only when it lies
// strictly inside the other box.
TEST_F(DxEngineTest, CollisionNeedsStrictOverlapOfTruncatedBoxes) {
  const OverlapCase cases[] = {
      {"touching right edge", 0, 0, 32, 32, 32, 0, 32, 32, false},
      {"one pixel overlap", 0, 0, 32, 32, 31, 0, 32, 32, true},
      {"touching bottom edge", 0, 0, 32, 32, 0, 32, 32, 32, false},
      {"touching corner", 0, 0, 32, 32, 32, 32, 32, 32, false},
      {"fraction truncated to touching", 31.9, 0, 32, 32, 63, 0, 32, 32, false},
      {"negative fraction truncates toward zero", -0.5, 0, 32, 32, -32, 0, 32, 32, false},
      {"0x0 box inside a box", 5, 5, 0, 0, 0, 0, 32, 32, true},
      {"0x0 box on a box's left edge", 0, 5, 0, 0, 0, 0, 32, 32, false},
      {"0x0 box on a box's right edge", 32, 5, 0, 0, 0, 0, 32, 32, false},
      {"two 0x0 boxes at one point", 5, 5, 0, 0, 5, 5, 0, 0, false},
      {"box inside a box", 8, 8, 4, 4, 0, 0, 32, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Probe* a = Make(&engine, "A", &log, c.ax, c.ay, c.aw, c.ah);
    Make(&engine, "B", &log, c.bx, c.by, c.bw, c.bh);
    // CheckCollisions returns the number of partners whose handlers were called.
    EXPECT_EQ(a->CheckCollisions(), c.collide ? 1 : 0);
    EXPECT_EQ(Only(log, "hit "), c.collide ? std::vector<std::string>{"A>B"} : std::vector<std::string>{});
    // The engine is emptied after each case so the next case starts with no sprites.
    engine.ClearChildren();
  }
}

// A spans x [16, 48). T1 [0, 32), hidden T2 [32, 64) and T3 [40, 72) at y 10 overlap it. The far
// sprite and the non-collidable one are left out. A's box is taken once when the scan starts, and
// the sprite born in the handler comes too late to be examined.
TEST_F(DxEngineTest, ScanReportsEveryOverlapInCreationOrderWithTheFirstBox) {
  Probe* a = Make(&engine, "A", &log, 16, 0, 32, 32);
  Make(&engine, "T1", &log, 0, 0);
  Make(&engine, "far", &log, 500, 500);
  Probe* hidden = Make(&engine, "T2", &log, 32, 0);
  hidden->Shown = false;  // hidden partners still count
  Probe* ghost = Make(&engine, "off", &log, 20, 0);
  ghost->Collidable = false;
  Make(&engine, "T3", &log, 40, 10);
  a->OnHit = [&](TSprite*, bool& done) {
    done = true;        // does not stop the scan
    a->PosX = 1000;     // nor does moving the asking sprite change the box
    new Probe(&engine, "born", &log);  // not examined in this scan
  };
  EXPECT_EQ(a->CheckCollisions(), 3);
  EXPECT_EQ(Only(log, "hit "), (std::vector<std::string>{"A>T1", "A>T2", "A>T3"}));
  EXPECT_EQ(engine.CollisionCount(), 3);
}

// A dead partner is still reported. An asker that is dead or not collidable returns 0 without
// scanning.
TEST_F(DxEngineTest, DeadPartnersStillCollideAndDeadOrOffSpritesDoNotAsk) {
  Probe* a = Make(&engine, "A", &log);
  Probe* b = Make(&engine, "B", &log, 10, 10);
  b->MarkDead();
  EXPECT_EQ(a->CheckCollisions(), 1);
  EXPECT_EQ(Only(log, "hit "), std::vector<std::string>{"A>B"});

  log.clear();
  EXPECT_EQ(b->CheckCollisions(), 0);  // dead asking sprite
  a->Collidable = false;
  Probe* c = Make(&engine, "C", &log, 5, 5);
  EXPECT_EQ(a->CheckCollisions(), 0);  // not collidable
  // C at (5, 5) overlaps both A and B, but A is no longer collidable, so it is skipped as a
  // partner.
  EXPECT_EQ(c->CheckCollisions(), 1);  // only B: A is no partner now
  EXPECT_EQ(Only(log, "hit "), std::vector<std::string>{"C>B"});
}

// Marking the asker dead inside its own handler does not cut the scan short: both partners are
// reported.
TEST_F(DxEngineTest, HandlerThatKillsTheAskerStillSeesTheRest) {
  Probe* a = Make(&engine, "A", &log);
  Make(&engine, "B", &log, 1, 1);
  Make(&engine, "C", &log, 2, 2);
  a->OnHit = [&](TSprite*, bool&) { a->MarkDead(); };
  EXPECT_EQ(a->CheckCollisions(), 2);
  EXPECT_EQ(Only(log, "hit "), (std::vector<std::string>{"A>B", "A>C"}));
}

// Each partner's state is read when its turn comes. C is made non-collidable before its turn and
// is skipped. D is moved to (3, 3) by then and is hit.
TEST_F(DxEngineTest, HandlersChangingLaterPartnersAreSeenAtTheirTurn) {
  Probe* a = Make(&engine, "A", &log);
  Make(&engine, "B", &log, 1, 1);
  Probe* c = Make(&engine, "C", &log, 2, 2);
  Probe* d = Make(&engine, "D", &log, 500, 500);  // far away until B's handler brings it
  a->OnHit = [&](TSprite* other, bool&) {
    if (static_cast<Probe*>(other)->Id == "B") {
      c->Collidable = false;
      d->PosX = d->PosY = 3;
    }
  };
  EXPECT_EQ(a->CheckCollisions(), 2);
  EXPECT_EQ(Only(log, "hit "), (std::vector<std::string>{"A>B", "A>D"}));
}

TEST_F(DxEngineTest, ScansKeepCreationOrderAcrossFreedAndReusedSlots) {
  // Many sprites come and go; the survivors and newcomers are still reported oldest first.
  std::vector<Probe*> all;
  // Positions i % 7 lie in 0..6, so every survivor overlaps A, which spans x [0, 40).
  for (int i = 0; i < 100; ++i) all.push_back(Make(&engine, "s" + std::to_string(i), &log, i % 7, 0));
  // The survivors are i % 3 == 0 for i in 0..99, which gives 34 sprites.
  for (int i = 0; i < 100; ++i)
    if (i % 3 != 0) all[i]->MarkDead();
  engine.FreeDead();
  for (int i = 100; i < 140; ++i) Make(&engine, "s" + std::to_string(i), &log, 3, 0);
  for (int round = 0; round < 3; ++round) {  // whole chunks freed and taken again
    // These sprites are placed far from A at (900, 700) and are freed again straight away, so they
    // never appear in the scan.
    for (int i = 0; i < 40; ++i) Make(&engine, "tmp", &log, 900, 700)->MarkDead();
    engine.FreeDead();
  }
  Probe* a = Make(&engine, "A", &log, 0, 0, 40, 32);
  log.clear();
  a->CheckCollisions();
  std::vector<std::string> want;
  for (int i = 0; i < 100; i += 3) want.push_back("A>s" + std::to_string(i));
  for (int i = 100; i < 140; ++i) want.push_back("A>s" + std::to_string(i));
  EXPECT_EQ(Only(log, "hit "), want);
  // 34 survivors, 40 newcomers at x 3, and A itself: 75 sprites.
  EXPECT_EQ(engine.SpriteCount(), 34 + 40 + 1);
}

// A child's box is offset by its parent's position. The child at (15, 110) under G at (90, 0) lies
// at (105, 110), inside A's [100, 132) box. A parent that is not collidable takes its whole
// subtree out of the scan.
TEST_F(DxEngineTest, NestedSpritesAreScannedWithTheirParentsPositions) {
  Probe* a = Make(&engine, "A", &log, 100, 100);
  Probe* group = Make(&engine, "G", &log, 90, 0, 4, 4);  // no overlap itself
  Make(group, "child", &log, 15, 110, 8, 8);            // at (105, 110): overlaps A
  Probe* off = Make(&engine, "off", &log, 0, 0, 4, 4);
  off->Collidable = false;
  Make(off, "under-off", &log, 100, 100);  // skipped with its parent
  EXPECT_EQ(a->CheckCollisions(), 1);
  EXPECT_EQ(Only(log, "hit "), std::vector<std::string>{"A>child"});
  group->OnHit = nullptr;
  // After this handler sets done, the top-level scan still goes on, but the children of the
  // partner just reported are not examined. G2 is reported; its inner sprite at (100, 100) is not.
  a->OnHit = [&](TSprite*, bool& done) { done = true; };
  Probe* g2 = Make(&engine, "G2", &log, 100, 100);
  Make(g2, "inner", &log, 0, 0);  // (100, 100): not looked at once the handler set done
  log.clear();
  EXPECT_EQ(a->CheckCollisions(), 2);
  EXPECT_EQ(Only(log, "hit "), (std::vector<std::string>{"A>child", "A>G2"}));
}

struct OrderStep {
  // For 'z' steps, id must name a sprite made by an earlier 'c' step.
  char op;  // 'c' create, 'z' set ZOrder
  const char* id;
  int z;
};
struct OrderCase {
  const char* name;
  std::vector<OrderStep> steps;
  std::vector<std::string> drawn;
};

// Lower Z is drawn first. A new sprite, or one whose Z changes, goes before the sprites that
// already have that Z. Setting the same Z leaves it in place. For example, gem is made at 9 and
// boss at 9 goes before it. Boss is then set to 1 and goes before tank, so the order is boss,
// tank, gem.
TEST_F(DxEngineTest, DrawOrderFollowsZAndTheInsertionRule) {
  const OrderCase cases[] = {
      {"same Z: newest drawn first", {{'c', "a", 0}, {'c', "b", 0}, {'c', "c", 0}}, {"c", "b", "a"}},
      {"ascending Z", {{'c', "hi", 5}, {'c', "lo", -1}, {'c', "mid", 3}}, {"lo", "mid", "hi"}},
      {"re-sort goes before equals", {{'c', "a", 1}, {'c', "b", 1}, {'c', "c", 0}, {'z', "c", 1}},
       {"c", "b", "a"}},
      {"same value keeps place", {{'c', "a", 1}, {'c', "b", 1}, {'z', "a", 1}}, {"b", "a"}},
      {"boss made at 9 then set to 1",
       {{'c', "tank", 1}, {'c', "gem", 9}, {'c', "boss", 9}, {'z', "boss", 1}},
       {"boss", "tank", "gem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Probe*> byId;
    for (const auto& s : c.steps) {
      if (s.op == 'c') byId[s.id] = Make(&engine, s.id, &log, 0, 0, 32, 32, s.z);
      else byId[s.id]->SetZOrder(s.z);
    }
    log.clear();
    engine.DrawAll();
    EXPECT_EQ(Only(log, "draw "), c.drawn);
    engine.ClearChildren();
  }
}

// A sprite is drawn only when its box overlaps the 1024 x 768 surface by at least one pixel. A box
// at -32 with width 32 ends at 0 and is skipped. A box at -31 has one column on screen and is
// drawn.
TEST_F(DxEngineTest, DrawSkipsHiddenAndOffDisplaySprites) {
  struct Case {
    const char* name;
    double x, y;
    int w, h;
    bool shown, drawn;
  } cases[] = {
      {"inside", 100, 100, 32, 32, true, true},
      {"touches left edge from outside", -32, 0, 32, 32, true, false},
      {"one pixel in at the left", -31, 0, 32, 32, true, true},
      {"touches right edge from outside", 1024, 0, 32, 32, true, false},
      {"last column", 1023, 0, 32, 32, true, true},
      {"below the bottom", 0, 768, 32, 32, true, false},
      {"hidden", 100, 100, 32, 32, false, false},
      {"0x0 box inside", 100, 100, 0, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Probe* p = Make(&engine, "p", &log, c.x, c.y, c.w, c.h);
    p->Shown = c.shown;
    engine.DrawAll();
    // Each case expects either exactly one draw call or none.
    EXPECT_EQ(Only(log, "draw ").size() == 1, c.drawn);
    engine.ClearChildren();
  }
}

// A parent is drawn before its children. SpriteCount counts every sprite at any depth, while
// ChildCount counts only the engine's direct children.
TEST_F(DxEngineTest, HiddenParentHidesItsChildren) {
  Probe* parent = Make(&engine, "parent", &log, 10, 10);
  Probe* child = Make(parent, "child", &log, 5, 5);
  engine.DrawAll();
  EXPECT_EQ(Only(log, "draw "), (std::vector<std::string>{"parent", "child"}));
  // The child's left edge is 10 + 5 = 15.
  EXPECT_EQ(child->BoxRect().Left, 15);  // parent position added
  EXPECT_EQ(engine.SpriteCount(), 2);
  EXPECT_EQ(engine.ChildCount(), 1);
  log.clear();
  parent->Shown = false;
  engine.DrawAll();
  EXPECT_TRUE(Only(log, "draw ").empty());
}

// MoveAll takes the child count (3) when it starts. The sprite created in A's handler waits for
// the next pass. B is hidden and marked dead but is still moved in this pass. After FreeDead, B is
// gone and the newcomer moves.
TEST_F(DxEngineTest, MovePassTakesItsCountWhenItStarts) {
  Probe* a = Make(&engine, "A", &log);
  Probe* b = Make(&engine, "B", &log);
  Make(&engine, "C", &log);
  b->Shown = false;
  a->OnMove = [&](int) {
    b->MarkDead();  // still moved when its turn comes
    if (engine.ChildCount() == 3) new Probe(&engine, "new", &log);
  };
  engine.MoveAll(16);
  EXPECT_EQ(Only(log, "move "), (std::vector<std::string>{"A", "B", "C"}));
  a->OnMove = nullptr;
  engine.FreeDead();
  log.clear();
  engine.MoveAll(16);
  EXPECT_EQ(Only(log, "move "), (std::vector<std::string>{"A", "C", "new"}));
}

// MoveAll passes its count unchanged to MoveSelf. A sprite with Movable false is not moved at all.
TEST_F(DxEngineTest, MoveCountReachesMoveSelfAndImmovableSpritesStay) {
  int got = 0;
  Probe* a = Make(&engine, "A", &log);
  a->OnMove = [&](int n) { got = n; };
  Probe* b = Make(&engine, "B", &log);
  b->Movable = false;
  engine.MoveAll(16);
  EXPECT_EQ(got, 16);
  EXPECT_EQ(Only(log, "move "), std::vector<std::string>{"A"});
}

// The dead list is freed in reverse order of marking: B, A, C were marked, so C, A, B are freed. A
// repeated mark is ignored. The list is empty afterwards, so a second FreeDead frees nothing.
TEST_F(DxEngineTest, FreeDeadFreesLastQueuedFirstAndOnce) {
  Probe* a = Make(&engine, "A", &log);
  Probe* b = Make(&engine, "B", &log);
  Probe* c = Make(&engine, "C", &log);
  Make(&engine, "D", &log);
  b->MarkDead();
  a->MarkDead();
  c->MarkDead();
  a->MarkDead();  // second call does nothing
  EXPECT_TRUE(a->DeadMarked());
  engine.FreeDead();
  EXPECT_EQ(Only(log, "free "), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(engine.SpriteCount(), 1);
  EXPECT_EQ(static_cast<Probe*>(engine.ChildAt(0))->Id, "D");
  engine.FreeDead();  // empty list
  EXPECT_EQ(Only(log, "free ").size(), 3u);
}

// ClearChildren frees the newest sprite first and also removes sprites from the dead list, so a
// later FreeDead does not free them again. ChildAt throws DXError for any index outside
// 0..ChildCount-1.
TEST_F(DxEngineTest, ClearChildrenFreesLastCreatedFirstAndEmptiesTheDeadList) {
  Probe* a = Make(&engine, "A", &log);
  Make(&engine, "B", &log);
  Make(&engine, "C", &log);
  a->MarkDead();
  engine.ClearChildren();
  EXPECT_EQ(Only(log, "free "), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(engine.SpriteCount(), 0);
  EXPECT_EQ(engine.ChildCount(), 0);
  engine.FreeDead();  // the freed sprite left the dead list
  EXPECT_EQ(Only(log, "free ").size(), 3u);
  EXPECT_THROW(engine.ChildAt(0), DXError);
  Probe* d = Make(&engine, "D", &log);
  EXPECT_EQ(engine.ChildAt(0), d);
  EXPECT_THROW(engine.ChildAt(1), DXError);
  EXPECT_THROW(engine.ChildAt(-1), DXError);
}

// Deleting a sprite removes it both from its parent and from the dead list, so FreeDead has
// nothing left to free and drawing sees only A.
TEST_F(DxEngineTest, DeletingASpriteDirectlyUnlinksIt) {
  Probe* a = Make(&engine, "A", &log);
  Probe* b = Make(&engine, "B", &log);
  b->MarkDead();
  delete b;
  engine.FreeDead();
  EXPECT_EQ(engine.SpriteCount(), 1);
  EXPECT_EQ(engine.ChildAt(0), a);
  log.clear();
  engine.DrawAll();
  EXPECT_EQ(Only(log, "draw "), std::vector<std::string>{"A"});
}

TEST_F(DxEngineTest, SpriteAtRoundsHalfToEvenAndIncludesEdges) {
  struct Case {
    const char* name;
    double x, y;
    int w, h;
    int px, py;
    bool hit;
  } cases[] = {
      {"inside", 10, 10, 32, 32, 20, 20, true},
      {"right edge included", 10, 10, 32, 32, 42, 20, true},
      {"bottom edge included", 10, 10, 32, 32, 20, 42, true},
      {"past right edge", 10, 10, 32, 32, 43, 20, false},
      {"left of box", 10, 10, 32, 32, 9, 20, false},
      {"0.5 rounds to 0", 0.5, 0, 4, 4, 0, 0, true},
      {"1.5 rounds to 2", 1.5, 0, 4, 4, 1, 0, false},
      {"2.5 rounds to 2", 2.5, 0, 4, 4, 2, 0, true},
      {"2.6 rounds to 3", 2.6, 0, 4, 4, 2, 0, false},
      {"-0.5 rounds to 0", -0.5, 0, 4, 4, 0, 0, true},
      {"-1.5 rounds to -2", -1.5, 0, 4, 4, 2, 0, true},
      {"0x0 at its point", 100, 100, 0, 0, 100, 100, true},
      {"0x0 one pixel off", 100, 100, 0, 0, 101, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe* p = Make(&engine, "p", &log, c.x, c.y, c.w, c.h);
    EXPECT_EQ(engine.SpriteAt(c.px, c.py) == p, c.hit);
    engine.ClearChildren();
  }
}

// The highest Z under the point wins, so shell at Z 7 beats tank at Z 1 at (10, 10). Hidden
// sprites are skipped even at Z 19. When Z is equal, the first-created sprite is chosen.
TEST_F(DxEngineTest, SpriteAtPrefersHighestZThenFirstCreatedAndSkipsHidden) {
  Probe* tank = Make(&engine, "tank", &log, 0, 0, 32, 32, 1);
  Probe* shell = Make(&engine, "shell", &log, 8, 8, 8, 8, 7);
  Probe* topHidden = Make(&engine, "hidden", &log, 0, 0, 32, 32, 19);
  topHidden->Shown = false;
  EXPECT_EQ(engine.SpriteAt(10, 10), shell);
  EXPECT_EQ(engine.SpriteAt(2, 2), tank);
  Probe* twin = Make(&engine, "twin", &log, 0, 0, 32, 32, 1);
  EXPECT_EQ(engine.SpriteAt(2, 2), tank);  // same Z: the first visited
  (void)twin;
  EXPECT_EQ(engine.SpriteAt(500, 500), nullptr);
}

// Each move adds FrameSpeed * n to FramePos, for example 0.015 * 16 = 0.24. A looping sprite wraps
// modulo FrameCount: 3.9 + 0.24 = 4.14 becomes 0.14, and 0.1 - 0.24 becomes 3.86. A non-looping
// sprite that passes either end is clamped there and its speed drops to 0: 2.9 + 0.16 = 3.06 stops
// at frame 2.
TEST(DxImageSpriteTest, AnimationTable) {
  struct Case {
    const char* name;
    int count;
    bool loop;
    double pos, speed;
    int n;
    double wantPos, wantSpeed;
  } cases[] = {
      {"advance", 4, true, 0, 0.015, 16, 0.24, 0.015},
      {"wrap", 4, true, 3.9, 0.015, 16, 0.14, 0.015},
      {"negative wraps up", 4, true, 0.1, -0.015, 16, 3.86, -0.015},
      {"loop without frames", 0, true, 2, 0.5, 16, 0, 0.5},
      {"stop on last frame", 3, false, 2.9, 0.01, 16, 2, 0},
      {"stop below zero", 3, false, 0.1, -0.01, 16, 0, 0},
      {"terrain stays on frame 0", 0, false, 0, 0, 16, 0, 0},
  };
  TDirectDrawSurface surface(64, 64);
  TSpriteEngine engine(&surface);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = new TImageSprite(&engine);
    s->FrameCount = c.count;
    s->FrameLoop = c.loop;
    s->FramePos = c.pos;
    s->FrameSpeed = c.speed;
    // The animation is advanced by the engine's move pass.
    engine.MoveAll(c.n);
    EXPECT_NEAR(s->FramePos, c.wantPos, 1e-9);
    EXPECT_DOUBLE_EQ(s->FrameSpeed, c.wantSpeed);
    engine.ClearChildren();
  }
}

TEST(DxImageSpriteTest, NewSpritesHaveTheirDefaults) {
  TDirectDrawSurface surface(64, 64);
  TSpriteEngine engine(&surface);
  auto* s = new TImageSprite(&engine);
  EXPECT_EQ(s->OwnerEngine, &engine);
  EXPECT_TRUE(s->Collidable && s->Movable && s->Shown);
  EXPECT_FALSE(s->DeadMarked() || s->FrameLoop || s->PixelExact);
  EXPECT_EQ(s->ZOrder(), 0);
  EXPECT_EQ(s->SpriteImage, nullptr);
  auto* b = new TBackgroundSprite(&engine);
  EXPECT_FALSE(b->Collidable);
  EXPECT_FALSE(b->Tiled);
  // A background with an empty map reports bounds of width 0.
  EXPECT_EQ(b->GetBounds().Width(), 0);
  engine.DrawAll();  // no picture: draws nothing and does not fail
}

// New cells read chip 0 and count as collision cells. Resizing to the same size keeps the chips. A
// zero or negative dimension empties both dimensions, and Chip then returns -1 for any cell.
TEST(DxBackgroundSpriteTest, ResizeMapRules) {
  TDirectDrawSurface surface(64, 64);
  TSpriteEngine engine(&surface);
  auto* b = new TBackgroundSprite(&engine);
  b->ResizeMap(3, 2);
  EXPECT_EQ(b->MapWidth(), 3);
  EXPECT_EQ(b->MapHeight(), 2);
  EXPECT_EQ(b->Chip(2, 1), 0);
  EXPECT_TRUE(b->CollisionCell(2, 1));
  b->SetChip(2, 1, 7);
  b->ResizeMap(3, 2);  // same size: nothing changes
  EXPECT_EQ(b->Chip(2, 1), 7);
  b->ResizeMap(2, 3);
  EXPECT_EQ(b->Chip(1, 2), 0);
  b->ResizeMap(5, 0);
  EXPECT_EQ(b->MapWidth(), 0);
  EXPECT_EQ(b->MapHeight(), 0);
  b->ResizeMap(-1, 4);
  EXPECT_EQ(b->MapWidth(), 0);
  EXPECT_EQ(b->MapHeight(), 0);
  EXPECT_EQ(b->Chip(0, 0), -1);
}

// ---- the tiled background ----

// Colours whose channels survive RGB565 unchanged, varied by position; every seventh pixel black.
uint32_t TilePixel(int x, int y, int salt) {
  // Pixels where (5x + 3y + salt) % 7 == 0 are black, which matches the transparent colour 0 that
  // these tests pass. The masks keep the top 5, 6 and 5 bits of red, green and blue.
  if ((x * 5 + y * 3 + salt) % 7 == 0) return 0;
  const uint32_t r = uint32_t((x * 40 + salt * 24 + 8) % 256) & 0xF8;
  const uint32_t g = uint32_t((y * 36 + 4) % 256) & 0xFC;
  const uint32_t b = uint32_t((x * 12 + y * 20 + 16) % 256) & 0xF8;
  return (r << 16) | (g << 8) | b;
}

uint16_t To565(uint32_t rgb) {
  // Red goes to bits 15..11, green to 10..5 and blue to 4..0. For example, 0x405060 gives 8 << 11
  // | 20 << 5 | 12 = 0x428C.
  return uint16_t((((rgb >> 16) & 0xFF) >> 3) << 11 | (((rgb >> 8) & 0xFF) >> 2) << 5 | (rgb & 0xFF) >> 3);
}

// The pixels a tiled map must give, worked out from the picture alone: map cell (0, 0) at the
// sprite's truncated position, repeated in both directions; a chip that names no pattern, or a
// transparent pixel, leaves the surface as it was.
void ExpectTiledPixels(const TDirectDrawSurface& s, const TPictureCollectionItem& item,
                       const TBackgroundSprite& b, uint16_t underneath) {
  const int cw = item.Width(), ch = item.Height();
  // cols is the number of patterns across the picture. Patterns are numbered row by row.
  const int cols = item.PictureWidth() / cw, patterns = cols * (item.PictureHeight() / ch);
  // The map size in pixels is kept in int64_t, so that positions such as -4001 mixed with large
  // maps cannot overflow.
  const int64_t mw = int64_t(cw) * b.MapWidth(), mh = int64_t(ch) * b.MapHeight();
  const int64_t left = int64_t(b.PosX), top = int64_t(b.PosY);
  int wrong = 0;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      // The second modulo makes the remainder non-negative. For example, x 0 with left 5 and mw 4
      // gives -5 % 4 = -1, then (-1 + 4) % 4 = 3.
      const int64_t mx = ((x - left) % mw + mw) % mw, my = ((y - top) % mh + mh) % mh;
      const int chip = b.Chip(int(mx / cw), int(my / ch));
      uint16_t want = underneath;
      // A chip outside 0..patterns-1 leaves the surface colour as it was.
      if (chip >= 0 && chip < patterns) {
        const uint32_t rgb = item.PicturePixel(chip % cols * cw + int(mx % cw), chip / cols * ch + int(my % ch));
        // A pixel is kept transparent only when the item is transparent and the pixel is 0.
        if (!item.Transparent || rgb != 0) want = To565(rgb);
      }
      // Every mismatch is counted, but only the first three are reported, which keeps the output
      // short.
      if (s.Pixel565(x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << s.Pixel565(x, y) << ", want " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The sizes run from 1 x 1 to larger than the surface. The positions include negative, fractional
// and far-off values such as (2000, -4001).
TEST(DxBackgroundSpriteTest, TiledPicturesOfEverySizeDrawTheSamePixels) {
  const struct {
    int w, h;
    double x, y;
    bool transparent;
  } rows[] = {
      {1, 1, 0, 0, false},     {1, 1, -3, 7, true},     {2, 2, 5, -3, false},   {3, 5, -7, 13, true},
      {8, 8, 2000, -4001, true}, {32, 32, 0.9, -0.9, false}, {48, 48, -47, 47, true},
      {1, 768, 3, 0, false},   {500, 380, -499, 379, true}, {1024, 768, 0, 0, false},
      {1024, 768, -100, 50, true}, {1100, 900, 10, 10, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h << " at " << row.x << ", " << row.y
                                      << (row.transparent ? ", transparent" : ""));
    TDirectDrawSurface surface(1024, 768);
    TSpriteEngine engine(&surface);
    TDXImageList list;
    std::vector<uint32_t> px;
    for (int y = 0; y < row.h; ++y)
      for (int x = 0; x < row.w; ++x) px.push_back(TilePixel(x, y, row.w));
    TPictureCollectionItem& item = list.AddFromPixels("back", row.w, row.h, 0, 0, row.transparent, 0, px);
    auto* b = new TBackgroundSprite(&engine);
    b->SpriteImage = &item;
    // A 1 x 1 map holds chip 0, so the whole picture repeats.
    b->ResizeMap(1, 1);
    b->Tiled = true;
    b->PosX = row.x;
    b->PosY = row.y;
    const uint16_t under = To565(0x405060);
    for (int frame = 0; frame < 2; ++frame) {  // the second frame draws from what the first kept
      // The surface is refilled before each frame, so every check covers a complete redraw.
      surface.Fill(RGBToColor(0x405060));
      engine.DrawAll();
      ExpectTiledPixels(surface, item, *b, under);
    }
  }
}

TEST(DxBackgroundSpriteTest, TiledMapFollowsChipsPositionAndPictureChanges) {
  TDirectDrawSurface surface(1024, 768);
  TSpriteEngine engine(&surface);
  TDXImageList list;
  // Three 4 x 3 patterns in a row.
  std::vector<uint32_t> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) px.push_back(TilePixel(x, y, 1));
  // A 12 x 3 picture with 4 x 3 patterns gives three patterns in one row, with 0 as the
  // transparent colour.
  TPictureCollectionItem& item = list.AddFromPixels("chips", 12, 3, 4, 3, true, 0, px);
  auto* b = new TBackgroundSprite(&engine);
  b->SpriteImage = &item;
  b->ResizeMap(2, 3);
  // Rows of this table are map rows r and columns are cells c.
  const int chips[3][2] = {{0, 1}, {2, -1}, {1, 9}};  // -1 and 9 draw nothing
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) b->SetChip(c, r, chips[r][c]);
  b->Tiled = true;
  const uint16_t under = To565(0x102030);
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    surface.Fill(RGBToColor(0x102030));
    engine.DrawAll();
    ExpectTiledPixels(surface, item, *b, under);
  };
  check("first frame");
  b->SetChip(1, 1, 0);
  check("a chip changed");
  b->PosX = -5;
  b->PosY = 17;
  check("moved");
  // XOR with 0x080808 flips bit 3 of each channel, which stays inside the 565 masks. Former black
  // pixels become 0x080808 and are no longer transparent.
  for (uint32_t& p : px) p = p ^ 0x080808;
  // The picture's pixels are replaced in place, so the next check shows whether tiled drawing
  // picks up the new picture.
  item.LoadFromPixels(12, 3, px.data());
  check("a new picture");
  item.Transparent = false;
  // Restore is called after clearing Transparent and before drawing the opaque case.
  item.Restore();
  check("drawn opaque");
  // Without a transparent colour a chip that draws nothing cannot come from a tiled copy.
  b->SetChip(0, 0, -1);
  check("a gap on an opaque picture");
}

}  // namespace
}  // namespace dx
