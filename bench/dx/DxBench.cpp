// One playing tick of a full level: MoveAll(16), FreeDead, FillSurface and DrawAll over 2,304
// terrain sprites of 32 x 32 in three layers, the tiled background, 40 moving tanks and their
// shells scanning collisions, and 100 snow flakes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/BenchSummary.h"
#include "platform/dx/DXDraw.h"
#include "platform/dx/Headless.h"
#include "platform/dx/ImageList.h"
#include "platform/dx/Limiter.h"
#include "platform/dx/Sprite.h"

namespace {

using namespace dx;

// Declared ahead so that Shell, Tank and Flake can hold a reference to the level that owns their
// engine and pictures.
struct Level;

// A type of its own only so that Shell::HandleCollision can tell terrain cells from other sprites
// with dynamic_cast.
struct Terrain : TImageSprite {
  using TImageSprite::TImageSprite;
};

// VX and VY are distances per 1000 units of the n passed to MoveSelf: with MoveAll(16) a speed of
// 500 moves the shell 8 pixels a tick.
struct Shell : TImageSprite {
  Shell(TSprite* parent, Level& level, double x, double y, double vx, double vy);
  void MoveSelf(int n) override;
  void HandleCollision(TSprite* other, bool& done) override;
  Level& L;
  double VX, VY;
};

// OldX and OldY keep the position from before this tick's step, so the border check and a tank
// collision can put the tank back. Reload starts at 0, so the first MoveSelf already fires
// (--Reload gives -1).
struct Tank : TImageSprite {
  Tank(TSprite* parent, Level& level, double x, double y, int dir);
  void MoveSelf(int n) override;
  void HandleCollision(TSprite* other, bool& done) override;
  Level& L;
  int Dir;
  int Reload = 0;
  double OldX = 0, OldY = 0;
};

// Depth is 2 to 7 (2 + Below(6)). It sets a fixed drift per call, not scaled by n: depth 2 moves
// 0.67 left and 4 down, depth 7 moves 2.33 left and about 1.14 down.
struct Flake : TBackgroundSprite {
  Flake(TSprite* parent, Level& level, double x, double y);
  void MoveSelf(int n) override;
  Level& L;
  double Depth;
};

// Members are built in declaration order, so the backend comes before draw, and draw before the
// picture list and engine that take its address.
struct Level {
  HeadlessBackend backend;
  TDXDraw draw{backend};
  TDXImageList pictures{&draw};
  TSpriteEngine engine{&draw};
  // A fixed seed makes every benchmark build the same terrain, tank turns and flake placement,
  // given the same order of calls.
  std::mt19937 rng{12345};
  std::vector<TPictureCollectionItem*> tiles;
  TPictureCollectionItem* tank = nullptr;
  TPictureCollectionItem* shell = nullptr;
  TPictureCollectionItem* snow = nullptr;
  TPictureCollectionItem* back = nullptr;
  int hits = 0;

  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  // n must be at least 1; the result is 0 to n - 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // A 32 x 32 tile: ground tiles are opaque, upper-layer tiles have black (see-through) gaps.
  TPictureCollectionItem* Tile(int kind, bool gaps) {
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // The colour depends on kind modulo 5 and on (x ^ y) & 7, so neighbouring pixels differ.
        const uint32_t base = 0x204010u * uint32_t(1 + kind % 5) + uint32_t((x ^ y) & 7) * 0x020202u;
        // Holes are 8 x 8 blocks where (x/8 + y/8 + kind) % 3 == 0; for kind 0 the top-left block
        // is a hole and the block to its right is not.
        const bool hole = gaps && ((x / 8 + y / 8 + kind) % 3 == 0);
        // OR-ing 0x010101 keeps every solid pixel non-zero, so only the gap pixels are 0 and
        // ground tiles have no black pixel.
        px[y * 32 + x] = hole ? 0 : (base & 0xFFFFFF) | 0x010101;
      }
    return &pictures.AddFromPixels("tile", 32, 32, 0, 0, true, 0, px);
  }

  Level() {
    draw.OpenDisplay();
    // Tiles 0 to 7 are opaque and 8 to 15 have gaps; the terrain loop picks from the first half
    // for layer 0 and from the second half for the upper layers.
    for (int k = 0; k < 8; ++k) tiles.push_back(Tile(k, false));
    for (int k = 0; k < 8; ++k) tiles.push_back(Tile(k, true));
    // The strip is 160 x 32, five frames of 32 x 32 (FrameCount 5). Because the width is 5 * 32, i
    // % 32 is the column inside a frame; columns 5 to 26 are filled, e.g. i = 37 is column 5.
    std::vector<uint32_t> t(32 * 32 * 5, 0);
    for (int i = 0; i < 32 * 32 * 5; ++i)
      if ((i % 32) > 4 && (i % 32) < 27) t[i] = 0x30A030;
    tank = &pictures.AddFromPixels("Tank", 160, 32, 32, 32, true, 0, t);
    // 16 x 8 holds the shell's two 8 x 8 frames (FrameCount 2), 128 pixels.
    shell = &pictures.AddFromPixels("BulletSize8", 16, 8, 8, 8, true, 0, std::vector<uint32_t>(128, 0xFFFF00));
    snow = &pictures.AddFromPixels("Snow0", 26, 24, 0, 0, true, 0, std::vector<uint32_t>(26 * 24, 0xFFFFFF));
    back = &pictures.AddFromPixels("Back0", 48, 48, 0, 0, true, 0x000080, std::vector<uint32_t>(48 * 48, 0x102040));
    pictures.Restore();

    auto* bg = new TBackgroundSprite(&engine);
    bg->SpriteImage = back;
    bg->ResizeMap(1, 1);
    bg->Tiled = true;
    bg->SetZOrder(-1);
    tanks();
    // Depth order: background -1, ground 0, tanks 1, upper terrain 3 and 5, shells 7, flakes 8.
    const int z[3] = {0, 3, 5};
    // 3 layers x 24 rows x 32 columns give 2,304 cells of 32 pixels, covering 1024 x 768.
    for (int layer = 0; layer < 3; ++layer)
      for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 32; ++c) {
          auto* s = new Terrain(&engine);
          s->SpriteImage = tiles[size_t(layer == 0 ? Below(8) : 8 + Below(8))];
          s->BoxWidth = s->BoxHeight = 32;
          s->PosX = c * 32;
          s->PosY = r * 32;
          s->SetZOrder(z[layer]);
        }
    for (int i = 0; i < 100; ++i) new Flake(&engine, *this, Below(1024), Below(768));
  }

  void tanks() {
    // Tanks 0 to 29 sit on y = 64 at x up to 928; tanks 30 to 39 sit on y = 384. Dir cycles
    // through 0 to 3.
    for (int i = 0; i < 40; ++i) new Tank(&engine, *this, 32 * (i % 30), 32 * (i / 30) * 10 + 64, i % 4);
  }

  void Tick() {
    // Sprites marked dead during the move (shells that left, replaced flakes) are freed before
    // drawing.
    engine.MoveAll(16);
    engine.FreeDead();
    draw.FillSurface(0);
    engine.DrawAll();
  }
};

Shell::Shell(TSprite* parent, Level& level, double x, double y, double vx, double vy)
    : TImageSprite(parent), L(level), VX(vx), VY(vy) {
  SpriteImage = L.shell;
  BoxWidth = BoxHeight = 8;
  PosX = x;
  PosY = y;
  FrameCount = 2;
  FrameLoop = true;
  FrameSpeed = 0.01;
  SetZOrder(7);
}

void Shell::MoveSelf(int n) {
  TImageSprite::MoveSelf(n);
  PosX += VX * n / 1000;
  PosY += VY * n / 1000;
  // Collisions are checked at the new position, before the out-of-bounds kill.
  CheckCollisions();
  if (PosX < -8 || PosX > 1024 || PosY < -8 || PosY > 768) MarkDead();
}

void Shell::HandleCollision(TSprite* other, bool& done) {
  // Every terrain cell hit counts. done is left as it was, unlike in Tank's handler.
  if (dynamic_cast<Terrain*>(other)) ++L.hits;
  (void)done;
}

Tank::Tank(TSprite* parent, Level& level, double x, double y, int dir)
    : TImageSprite(parent), L(level), Dir(dir) {
  SpriteImage = L.tank;
  BoxWidth = BoxHeight = 32;
  PosX = x;
  PosY = y;
  FrameCount = 5;
  FrameLoop = true;
  FrameSpeed = 0.01;
  SetZOrder(1);
}

void Tank::MoveSelf(int n) {
  TImageSprite::MoveSelf(n);
  OldX = PosX;
  OldY = PosY;
  // 150 * 16 / 1000 = 2.4 pixels a tick. Dir 0 is left, 1 right, 2 up, and anything else down.
  const double step = 150.0 * n / 1000;
  switch (Dir) {
    case 0: PosX -= step; break;
    case 1: PosX += step; break;
    case 2: PosY -= step; break;
    default: PosY += step; break;
  }
  // 992 and 736 are the screen minus the 32-pixel tank, so the whole tank stays on screen. A
  // blocked tank goes back and turns at random.
  if (PosX < 0 || PosX > 992 || PosY < 0 || PosY > 736) {
    PosX = OldX;
    PosY = OldY;
    Dir = L.Below(4);
  }
  // About one tick in 17 (6 %) picks a new direction, which may be the same one.
  if (L.Uniform() < 0.06) Dir = L.Below(4);
  CheckCollisions();
  if (--Reload <= 0) {
    // A shell every 20 calls. The +12 offset centres the 8-pixel shell on the 32-pixel tank, and
    // vx and vy follow the same Dir order as the movement.
    Reload = 20;
    static const double vx[4] = {-500, 500, 0, 0}, vy[4] = {0, 0, -500, 500};
    new Shell(&L.engine, L, PosX + 12, PosY + 12, vx[Dir], vy[Dir]);
  }
}

void Tank::HandleCollision(TSprite* other, bool& done) {
  // Only tank-on-tank contacts undo the step; terrain does not block tanks.
  if (dynamic_cast<Tank*>(other)) {
    PosX = OldX;
    PosY = OldY;
    done = true;
  }
}

Flake::Flake(TSprite* parent, Level& level, double x, double y) : TBackgroundSprite(parent), L(level) {
  SpriteImage = L.snow;
  ResizeMap(1, 1);
  PosX = x;
  PosY = y;
  Depth = 2 + L.Below(6);
  SetZOrder(8);
}

void Flake::MoveSelf(int n) {
  TBackgroundSprite::MoveSelf(n);
  PosX -= Depth / 3;
  PosY += 8 / Depth;
  // One new flake at the top replaces each one that leaves, so the flake count stays at 100.
  if (PosY <= 768 && PosX >= 0 && PosX <= 1024) return;
  MarkDead();
  new Flake(&L.engine, L, L.Below(1024), 0);
}

// Five repetitions with aggregates only, so the reporter keeps the median.
void BM_FullLevelTick(benchmark::State& state) {
  Level level;
  for (int i = 0; i < 30; ++i) level.Tick();  // shells in flight, flakes spread
  for (auto _ : state) {
    level.Tick();
    benchmark::ClobberMemory();
  }
  // The sprite count is taken after the timed ticks, shells included.
  state.counters["sprites"] = level.engine.SpriteCount();
}
BENCHMARK(BM_FullLevelTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The parts of the tick on their own, to see where the time goes.
void BM_MoveAndFree(benchmark::State& state) {
  Level level;
  for (int i = 0; i < 30; ++i) level.Tick();
  for (auto _ : state) {
    level.engine.MoveAll(16);
    level.engine.FreeDead();
  }
}
BENCHMARK(BM_MoveAndFree)->Unit(benchmark::kMillisecond);

void BM_FillAndDraw(benchmark::State& state) {
  Level level;
  for (int i = 0; i < 30; ++i) level.Tick();
  for (auto _ : state) {
    level.draw.FillSurface(0);
    level.engine.DrawAll();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillAndDraw)->Unit(benchmark::kMillisecond);

// The title logo turned and faded every tick (a 512 x 256 picture).
void BM_RotatedBlendLogo(benchmark::State& state) {
  HeadlessBackend backend;
  TDXDraw draw(backend);
  TDXImageList list(&draw);
  std::vector<uint32_t> px(512 * 256);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 7) ? 0xC08040 : 0;
  TPictureCollectionItem& logo = list.AddFromPixels("Logo", 512, 256, 0, 0, true, 0, px);
  draw.OpenDisplay();
  int tick = 0;
  for (auto _ : state) {
    ++tick;
    logo.DrawRotatedBlend(draw.Surface(), 512, 384, 512, 256, 0, 0.5, 0.5, tick,
                          int(std::abs(TableCos(tick) * 255)) | 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotatedBlendLogo)->Unit(benchmark::kMillisecond);

// One block of the mixed output (1,024 stereo frames at 44,100 Hz, 23 ms of sound) through the
// output limiter, loud enough that the gain works all the time.
void BM_LimiterBlock(benchmark::State& state) {
  PeakLimiter limiter(44100, 2, 0.891, 2, 150);
  std::vector<float> loud(2048), block(2048);
  for (size_t i = 0; i < loud.size(); ++i)
    loud[i] = float(2.5 * std::sin(double(i / 2) * 0.05) + 0.7 * std::sin(double(i) * 0.31));
  for (auto _ : state) {
    // Each iteration starts from the same loud input, whatever Process did to the buffer.
    block = loud;
    limiter.Process(block.data(), 1024);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_LimiterBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchsummary::Reporter reporter;
  if (!benchsummary::Run(&argc, argv, reporter)) return 1;
  // Us gives microseconds, so /1000 gives ms. A benchmark that did not run gives 0, which Line
  // prints as not measured.
  benchsummary::Line("full level tick of the sprite engine (2,304 terrain cells, 40 tanks, shells, 100 flakes)",
                     reporter.Us("BM_FullLevelTick") / 1000, 33, "ms", "(one game tick)");
  benchsummary::Line("title logo turned and faded (512 x 256)", reporter.Us("BM_RotatedBlendLogo") / 1000,
                     33, "ms", "(one game tick)");
  // The 232 us budget is about 1 % of the block's 1024 / 44100 s = 23.2 ms.
  benchsummary::Line("output limiter, one block of 1,024 stereo frames (23 ms of sound)",
                     reporter.Us("BM_LimiterBlock"), 232, "us", "(1 % of the block's time)");
  return 0;
}
