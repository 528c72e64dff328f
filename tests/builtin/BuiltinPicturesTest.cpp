// The built-in pictures: the list the game looks up by name, and art that shows what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <map>
#include <set>

#include "game/builtin/BuiltinArt.h"

namespace {

// Colours are 0xRRGGBB with the top byte zero; these are the expected transparent keys.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kNavy = 0x000080;

// One picture as the list should give it. PatternW by PatternH is the size of each frame, Count is
// the number of frames, and Key is the transparent colour, checked only when Transparent is set.
// PicW by PicH is the size of the drawn picture.
struct Expected {
  const char* Name;
  int PatternW, PatternH;  // 0 x 0: the whole picture
  int Count;
  bool Transparent;
  uint32_t Key;
  int PicW, PicH;          // 0 x 0: no built-in picture (loaded from a file)
};

// The main list in its order.
const Expected kMainList[] = {
    {"Star", 1024, 768, 1, false, kBlack, 0, 0},
    {"Logo", 0, 0, 1, true, kBlack, 0, 0},
    {"胜利", 0, 0, 1, true, kBlack, 0, 0},
    {"失败", 0, 0, 1, true, kBlack, 0, 0},
    {"边框", 0, 0, 1, true, kBlack, 0, 0},
    {"Blink", 32, 32, 3, true, kBlack, 96, 32},
    {"MyTankUp", 32, 32, 5, true, kBlack, 160, 32},
    {"MyTankDown", 32, 32, 5, true, kBlack, 160, 32},
    {"MyTankLeft", 32, 32, 5, true, kBlack, 160, 32},
    {"MyTankRight", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank1Up", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank1Down", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank1Left", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank1Right", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank2Up", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank2Down", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank2Left", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank2Right", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank3Up", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank3Down", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank3Left", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank3Right", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank4Up", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank4Down", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank4Left", 32, 32, 5, true, kBlack, 160, 32},
    {"Tank4Right", 32, 32, 5, true, kBlack, 160, 32},
    {"EnemyBoss", 32, 32, 5, true, kWhite, 160, 32},
    {"HelpPlane", 48, 32, 4, true, kBlack, 192, 32},
    {"Mission", 40, 6, 2, true, kBlack, 80, 6},
    {"BulletSize8", 8, 8, 2, true, kBlack, 16, 8},
    {"BulletSize16", 16, 16, 2, true, kBlack, 32, 16},
    {"BulletSize24", 24, 24, 2, true, kBlack, 48, 24},
    {"Explosion", 32, 32, 4, true, kBlack, 128, 32},
    {"ExplosionRed", 32, 32, 5, true, kBlack, 160, 32},
    {"BigExplosion", 64, 64, 6, true, kBlack, 384, 64},
    {"Snow0", 0, 0, 1, true, kBlack, 26, 24},
    {"Snow1", 0, 0, 1, true, kBlack, 26, 24},
    {"snow2", 0, 0, 1, true, kBlack, 23, 23},
    {"ScanBullet1", 32, 32, 1, true, kBlack, 32, 32},
    {"ScanBullet3", 32, 32, 1, true, kBlack, 32, 32},
    {"ScanBullet5", 32, 32, 1, true, kBlack, 32, 32},
    {"AddBulletSpeed", 32, 32, 1, true, kBlack, 32, 32},
    {"SubBulletSpeed", 32, 32, 1, true, kBlack, 32, 32},
    {"AddShotSpeed", 0, 0, 1, true, kBlack, 32, 32},
    {"AddBulletPower", 32, 32, 1, true, kBlack, 32, 32},
    {"AddBullets", 0, 0, 1, true, kBlack, 32, 32},
    {"AddTankLife", 0, 0, 1, true, kBlack, 32, 32},
    {"AddTankSpeed", 0, 0, 1, true, kBlack, 32, 32},
    {"HideTank", 0, 0, 1, true, kBlack, 32, 32},
    {"SuperTank", 0, 0, 1, true, kBlack, 32, 32},
    {"StopTank", 0, 0, 1, true, kRed, 32, 32},
    {"AllPass", 32, 32, 1, true, kBlack, 32, 32},
    {"Plane", 32, 32, 1, true, kBlack, 32, 32},
    {"GemBulletSize8", 32, 32, 1, true, kBlack, 32, 32},
    {"GemBulletSize16", 32, 32, 1, true, kBlack, 32, 32},
    {"GemBulletSize24", 32, 32, 1, true, kBlack, 32, 32},
    {"GemClever", 32, 32, 1, true, kBlack, 32, 32},
    {"Cursor", 16, 16, 4, true, kBlack, 64, 16},
    {"CFGLow", 128, 32, 1, true, kBlack, 128, 32},
    {"CFGMed", 128, 32, 1, true, kBlack, 128, 32},
    {"CFGHigh", 128, 32, 1, true, kBlack, 128, 32},
    {"SmallTank1", 16, 16, 1, true, kBlack, 16, 16},
    {"SmallTank2", 16, 16, 1, true, kBlack, 16, 16},
};

// The first entries of the level pictures, checked in the same way as the main list.
const Expected kLevelList[] = {
    {"EnemyPos", 32, 32, 2, true, kBlack, 64, 32},
    {"PlayerPos", 32, 32, 2, true, kBlack, 64, 32},
    {"Back0", 0, 0, 1, true, kNavy, 48, 48},
};

// The pickup items; each must be a solid picture of its own.
const char* const kGems[] = {"ScanBullet1", "ScanBullet3", "ScanBullet5", "AddBulletSpeed", "SubBulletSpeed",
                             "AddShotSpeed", "AddBulletPower", "AddBullets", "AddTankLife", "AddTankSpeed",
                             "HideTank", "SuperTank", "StopTank", "AllPass", "Plane", "GemBulletSize8",
                             "GemBulletSize16", "GemBulletSize24", "GemClever"};

// Every name match goes through this, so lookups and the distinctness test ignore case; for
// example, "Snow2" finds "snow2".
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps the top 5 red, 6 green and 5 blue bits. Example: near-black 0x030303 maps to 0, the same
// as the black key 0x000000.
uint32_t To565(uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); }

// One pattern of a picture as a small view.
struct Pattern {
  const BuiltinPicture* P;
  int X0, Y0, W, H;
  // Pixel (x, y) of the pattern is pixel (X0 + x, Y0 + y) of the picture, which is stored row by
  // row, Width pixels wide.
  uint32_t At(int x, int y) const { return P->Pixels[size_t(Y0 + y) * P->Width + X0 + x]; }
  bool Shows(int x, int y) const { return At(x, y) != P->TransparentColor; }
};

Pattern PatternOf(const BuiltinPicture& p, int k) {
  // A pattern size of 0 makes the whole picture one pattern. Patterns are numbered row by row:
  // Cursor is 64x16 cut into 16x16, so cols is 4 and pattern 2 starts at (32, 0).
  int pw = p.PatternWidth ? p.PatternWidth : p.Width, ph = p.PatternHeight ? p.PatternHeight : p.Height;
  int cols = p.Width / pw;
  return {&p, (k % cols) * pw, (k / cols) * ph, pw, ph};
}

bool SamePattern(const Pattern& a, const Pattern& b) {
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

// True when every transparent pixel can be reached from the pattern's border through
// transparent pixels: a transparent "hole" inside solid art is a colour that went missing.
bool KeyOnlyOutside(const Pattern& p) {
  // Flood fill from the border through transparent pixels; seen marks each transparent pixel
  // reached.
  std::vector<char> seen(size_t(p.W) * p.H, 0);
  std::vector<std::pair<int, int>> stack;
  // Every border pixel is pushed, shown or not; the checks when a pixel is popped drop the shown
  // ones and the duplicate corners.
  for (int x = 0; x < p.W; ++x) stack.insert(stack.end(), {{x, 0}, {x, p.H - 1}});
  for (int y = 0; y < p.H; ++y) stack.insert(stack.end(), {{0, y}, {p.W - 1, y}});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // The walk stops at out-of-range neighbours, at pixels already reached and at shown pixels, so
    // the fill never crosses art.
    if (x < 0 || y < 0 || x >= p.W || y >= p.H || seen[size_t(y) * p.W + x] || p.Shows(x, y)) continue;
    seen[size_t(y) * p.W + x] = 1;
    stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  // A transparent pixel the fill never reached is enclosed by art.
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x)
      if (!p.Shows(x, y) && !seen[size_t(y) * p.W + x]) return false;
  return true;
}

class BuiltinPictures : public ::testing::Test {
 protected:
  // Both lists are built once for the whole suite and shared by every test.
  static void SetUpTestSuite() {
    main_ = new std::vector<BuiltinPicture>(MakeBuiltinPictures());
    level_ = new std::vector<BuiltinPicture>(MakeBuiltinLevelPictures());
  }
  static void TearDownTestSuite() {
    delete main_;
    delete level_;
  }
  static const BuiltinPicture& Find(const std::string& name) {
    // The main list is searched first, so a name in both lists gives the main entry.
    for (const auto* list : {main_, level_})
      for (const BuiltinPicture& p : *list)
        if (Lower(p.Name) == Lower(name)) return p;
    // A missing name fails the test without stopping it; the empty picture that is returned lets
    // the caller go on.
    ADD_FAILURE() << "no picture " << name;
    static BuiltinPicture none;
    return none;
  }
  static std::vector<const BuiltinPicture*> All() {
    std::vector<const BuiltinPicture*> v;
    for (const auto* list : {main_, level_})
      for (const BuiltinPicture& p : *list) v.push_back(&p);
    return v;
  }
  static std::vector<BuiltinPicture>* main_;
  static std::vector<BuiltinPicture>* level_;
};
std::vector<BuiltinPicture>* BuiltinPictures::main_ = nullptr;
std::vector<BuiltinPicture>* BuiltinPictures::level_ = nullptr;

void CheckList(const std::vector<BuiltinPicture>& got, const Expected* want, size_t n) {
  // ASSERT leaves this helper before the indexed loop could read past the end of got.
  ASSERT_EQ(got.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const Expected& e = want[i];
    const BuiltinPicture& p = got[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(p.Name, e.Name);
    EXPECT_EQ(p.PatternWidth, e.PatternW);
    EXPECT_EQ(p.PatternHeight, e.PatternH);
    EXPECT_EQ(p.PatternCount, e.Count);
    EXPECT_EQ(p.Transparent, e.Transparent);
    // The key is compared only for transparent pictures.
    if (e.Transparent) {
      EXPECT_EQ(p.TransparentColor, e.Key);
    }
    EXPECT_EQ(p.Width, e.PicW);
    EXPECT_EQ(p.Height, e.PicH);
    // An entry with no built-in picture is 0 by 0, so its pixel list must be empty.
    EXPECT_EQ(p.Pixels.size(), size_t(p.Width) * size_t(p.Height));
    EXPECT_EQ(p.SystemMemory, std::string(e.Name) == "Logo");
    if (e.PicW > 0) {
      // The patterns cut from the picture, row by row, are exactly the listed number.
      int pw = e.PatternW ? e.PatternW : e.PicW, ph = e.PatternH ? e.PatternH : e.PicH;
      // Example: Blink is 96x32 cut into 32x32, which gives 3 by 1 patterns, its Count of 3; zero
      // remainders leave no partial pattern.
      EXPECT_EQ((p.Width / pw) * (p.Height / ph), e.Count);
      EXPECT_EQ(p.Width % pw, 0);
      EXPECT_EQ(p.Height % ph, 0);
    }
  }
}

TEST_F(BuiltinPictures, MainListHasEveryItemWithItsSettingsInOrder) {
  CheckList(*main_, kMainList, std::size(kMainList));
}

TEST_F(BuiltinPictures, LevelListStartsWithItsThreeItems) {
  CheckList(*level_, kLevelList, std::size(kLevelList));
}

TEST_F(BuiltinPictures, NamesStayDistinctWhenCaseIsIgnored) {
  std::set<std::string> seen;
  // insert fails when a second name has the same lower-case form.
  for (const BuiltinPicture* p : All()) EXPECT_TRUE(seen.insert(Lower(p->Name)).second) << p->Name;
}

TEST_F(BuiltinPictures, EveryPatternShowsArtAndNoArtVanishesInSixteenBitColour) {
  for (const BuiltinPicture* p : All()) {
    // Pictures loaded from files have no pixels here and nothing to check.
    if (p->Pixels.empty()) continue;
    SCOPED_TRACE(p->Name);
    for (int k = 0; k < p->PatternCount; ++k) {
      Pattern pat = PatternOf(*p, k);
      bool shows = false;
      for (int y = 0; y < pat.H; ++y)
        for (int x = 0; x < pat.W; ++x) {
          uint32_t c = pat.At(x, y);
          // The top byte must be zero: colours carry no alpha.
          EXPECT_EQ(c >> 24, 0u) << "pixel " << x << "," << y;
          if (c == p->TransparentColor) continue;
          shows = true;
          // The display keys colours in 5-6-5 form: art that rounds onto the key would vanish.
          ASSERT_NE(To565(c), To565(p->TransparentColor)) << "pattern " << k << " pixel " << x << "," << y;
        }
      // Every pattern needs at least one pixel that is not the key.
      EXPECT_TRUE(shows) << "pattern " << k << " is empty";
    }
  }
}

TEST_F(BuiltinPictures, SolidArtHasNoTransparentHoles) {
  // Pictures whose art is one solid shape; the shielded and damaged tank looks and the
  // explosions and flakes have open shapes of their own.
  struct Case {
    std::string Name;
    std::vector<int> Patterns;
  };
  std::vector<Case> cases = {{"EnemyBoss", {0, 1}}, {"HelpPlane", {0, 1, 2, 3}}, {"Mission", {0, 1}},
                             {"BulletSize8", {0, 1}}, {"BulletSize16", {0, 1}}, {"BulletSize24", {0, 1}},
                             {"Cursor", {0, 1, 2, 3}}, {"CFGLow", {0}}, {"CFGMed", {0}}, {"CFGHigh", {0}},
                             {"SmallTank1", {0}}, {"SmallTank2", {0}}, {"Back0", {0}}};
  // Only the two driving frames of each tank are checked for holes.
  for (const char* stem : {"MyTank", "Tank1", "Tank2", "Tank3", "Tank4"})
    for (const char* dir : {"Up", "Down", "Left", "Right"}) cases.push_back({std::string(stem) + dir, {0, 1}});
  for (const char* gem : kGems) cases.push_back({gem, {0}});
  for (const Case& c : cases) {
    const BuiltinPicture& p = Find(c.Name);
    for (int k : c.Patterns) EXPECT_TRUE(KeyOnlyOutside(PatternOf(p, k))) << c.Name << " pattern " << k;
  }
}

TEST_F(BuiltinPictures, TanksFaceTheirDirectionWithTheBarrelAtThatEdge) {
  struct Dir {
    const char* Word;
    int FrontX, FrontY, BackX, BackY;  // middle of the front edge, middle of the back edge
  };
  // A 32-pixel edge has no single middle pixel, so each direction uses 15 or 16.
  const Dir dirs[] = {{"Up", 16, 0, 16, 31}, {"Down", 15, 31, 15, 0}, {"Left", 0, 15, 31, 15}, {"Right", 31, 16, 0, 16}};
  for (const char* stem : {"MyTank", "Tank1", "Tank2", "Tank3", "Tank4"})
    for (const Dir& d : dirs) {
      const BuiltinPicture& p = Find(std::string(stem) + d.Word);
      // Only the first three patterns are checked.
      for (int k = 0; k < 3; ++k) {
        Pattern pat = PatternOf(p, k);
        // The barrel reaches the front edge (within a pixel); the back edge is clear.
        bool front = false;
        for (int step = 0; step < 2; ++step) {
          // Steps 0 and 1 move inward from the front edge: for Up, (16, 0) and then (16, 1). A
          // coordinate that is not on that edge stays where it is.
          int x = d.FrontX + (d.FrontX == 0 ? step : d.FrontX == 31 ? -step : 0);
          int y = d.FrontY + (d.FrontY == 0 ? step : d.FrontY == 31 ? -step : 0);
          front = front || pat.Shows(x, y);
        }
        EXPECT_TRUE(front) << stem << d.Word << " pattern " << k;
        // The middle of the back edge must be transparent.
        EXPECT_FALSE(pat.Shows(d.BackX, d.BackY)) << stem << d.Word << " pattern " << k;
      }
    }
}

TEST_F(BuiltinPictures, TankPatternsGiveEachLookItsOwnFrame) {
  // 0/1 alternate while driving, 1/2 when damaged, 3/4 when shielded: each pair must differ,
  // and the damaged and shielded frames must not be the plain one.
  std::vector<std::string> names = {"EnemyBoss"};
  for (const char* stem : {"MyTank", "Tank1", "Tank2", "Tank3", "Tank4"})
    for (const char* dir : {"Up", "Down", "Left", "Right"}) names.push_back(std::string(stem) + dir);
  for (const std::string& n : names) {
    const BuiltinPicture& p = Find(n);
    // Pairs that must differ: the driving frames, each pair of look frames, and the plain frame
    // against the damaged and shielded ones.
    const std::pair<int, int> differ[] = {{0, 1}, {1, 2}, {3, 4}, {0, 2}, {0, 3}, {1, 4}};
    for (auto [a, b] : differ) EXPECT_FALSE(SamePattern(PatternOf(p, a), PatternOf(p, b))) << n << " " << a << "/" << b;
  }
}

TEST_F(BuiltinPictures, EnemyKindsAndThePlayerLookDifferent) {
  const char* stems[] = {"MyTank", "Tank1", "Tank2", "Tank3", "Tank4"};
  // The dominant hue of the hull differs from kind to kind: compare mean colours.
  std::vector<std::array<double, 3>> means;
  for (const char* s : stems) {
    Pattern pat = PatternOf(Find(std::string(s) + "Up"), 0);
    std::array<double, 3> m{0, 0, 0};
    double n = 0;
    // Samples rows 8-25 and columns 10-21 of the first Up pattern, 216 pixels; transparent pixels
    // count as their key colour.
    for (int y = 8; y < 26; ++y)
      for (int x = 10; x < 22; ++x) {
        uint32_t c = pat.At(x, y);
        m[0] += (c >> 16) & 0xFF;
        m[1] += (c >> 8) & 0xFF;
        m[2] += c & 0xFF;
        n += 1;
      }
    for (double& v : m) v /= n;
    means.push_back(m);
  }
  for (size_t a = 0; a < means.size(); ++a)
    for (size_t b = a + 1; b < means.size(); ++b) {
      double d = 0;
      // Sum of the three channel differences on a 0-255 scale; for example, means (100, 50, 50)
      // and (50, 50, 100) differ by 100.
      for (int i = 0; i < 3; ++i) d += std::abs(means[a][i] - means[b][i]);
      EXPECT_GT(d, 60) << stems[a] << " and " << stems[b] << " look alike";
    }
}

TEST_F(BuiltinPictures, GemsAreAllDifferentPictures) {
  std::vector<const BuiltinPicture*> gems;
  for (const char* gem : kGems) gems.push_back(&Find(gem));
  for (size_t a = 0; a < gems.size(); ++a)
    for (size_t b = a + 1; b < gems.size(); ++b)
      EXPECT_NE(gems[a]->Pixels, gems[b]->Pixels) << gems[a]->Name << " and " << gems[b]->Name;
}

TEST_F(BuiltinPictures, CursorTipIsTheTopLeftPixel) {
  const BuiltinPicture& p = Find("Cursor");
  for (int k = 0; k < 4; ++k) {
    Pattern pat = PatternOf(p, k);
    // The tip shows; the top-right and bottom-right corners are transparent.
    EXPECT_TRUE(pat.Shows(0, 0)) << k;
    EXPECT_FALSE(pat.Shows(15, 0)) << k;
    EXPECT_FALSE(pat.Shows(15, 15)) << k;
  }
}

TEST_F(BuiltinPictures, ExplosionsStartSmallAndGrow) {
  auto extent = [](const Pattern& pat) {
    double r = 0;
    for (int y = 0; y < pat.H; ++y)
      for (int x = 0; x < pat.W; ++x)
        if (pat.Shows(x, y)) r = std::max(r, std::hypot(x + 0.5 - pat.W / 2.0, y + 0.5 - pat.H / 2.0));
    return r;
  };
  for (const char* n : {"Explosion", "ExplosionRed", "BigExplosion"}) {
    const BuiltinPicture& p = Find(n);
    // Frame 0 must reach less far than frame 1 and less far than the last frame.
    EXPECT_LT(extent(PatternOf(p, 0)), extent(PatternOf(p, 1))) << n;
    EXPECT_LT(extent(PatternOf(p, 0)), extent(PatternOf(p, p.PatternCount - 1))) << n;
  }
}

TEST_F(BuiltinPictures, EveryStartDrawsTheSamePictures) {
  // A second build must match the suite's first one entry by entry, pixel for pixel.
  std::vector<BuiltinPicture> again = MakeBuiltinPictures();
  ASSERT_EQ(again.size(), main_->size());
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].Pixels, (*main_)[i].Pixels) << again[i].Name;
}

}  // namespace
