// The game's benchmarks end with the figures a player notices: a tick of the title and of the
// playing scene against the 33 ms between two ticks, and the load of a level against 0.3 s.
#include <benchmark/benchmark.h>

#include "bench/BenchSummary.h"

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
  return 0;
}
