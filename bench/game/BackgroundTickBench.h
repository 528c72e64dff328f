#pragma once
// What the background benchmark measured, for the summary line.

// The playing tick on backgrounds of every size, side by side: the slowest size's figure over
// the fastest's, minus 1, in percent; 0 when the benchmark did not run.
double BackgroundTickSpreadPercent();
