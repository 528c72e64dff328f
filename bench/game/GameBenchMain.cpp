// The game's benchmarks end with the figures a player notices: a tick of the title and of the
// playing scene against the 33 ms between two ticks, the load of a level against 0.3 s, and the
// spread of a tick over background pictures of every size.
#include <benchmark/benchmark.h>

#include "bench/BenchSummary.h"
#include "bench/game/BackgroundTickBench.h"

int main(int argc, char** argv) {
  benchsummary::Reporter reporter;
  if (!benchsummary::Run(&argc, argv, reporter)) return 1;
  const auto ms = [&](const char* name) { return reporter.Us(name) / 1000; };
  benchsummary::Line("playing tick, full level (2,304 terrain cells, 40 tanks, shells, 100 flakes)",
                     ms("BM_PlayingFullTick"), 33, "ms", "(one game tick)");
  benchsummary::Line("title tick", ms("BM_TitleTick"), 33, "ms", "(one game tick)");
  benchsummary::Line("level build, full level (2,304 cells, each another tile of 7,680)",
                     ms("BM_LoadLevel/full"), 300, "ms");
  benchsummary::Line("level build, demo level MAP003", ms("BM_LoadLevel/MAP003"), 300, "ms");
  benchsummary::Line("level build, demo level MAP003, library held by another program",
                     ms("BM_LoadLevelHeld/MAP003"), 1050, "ms", "(1 s and one 50 ms wait)");
  // The tiled background costs the same whatever its picture's size: the slowest of the five
  // sizes against the fastest, measured side by side.
  benchsummary::Line("playing tick on 1x1 to 1024x768 backgrounds, slowest over fastest minus 1",
                     BackgroundTickSpreadPercent(), 10, "%", "(sizes side by side, median of 150 rounds)");
  return 0;
}
