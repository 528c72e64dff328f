#include "platform/dx/Types.h"

#include <array>
#include <cmath>

namespace dx {

namespace {

std::array<double, 256> MakeCosTable() {
  std::array<double, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = std::cos(i * (2.0 * M_PI / 256.0));
  // Quarter turns exact, so turned pictures at 0/64/128/192 map pixel for pixel.
  t[0] = 1;
  t[64] = 0;
  t[128] = -1;
  t[192] = 0;
  return t;
}

const std::array<double, 256>& CosTable() {
  static const std::array<double, 256> table = MakeCosTable();
  return table;
}

}  // namespace

double TableCos(int i) { return CosTable()[unsigned(i) & 255u]; }
double TableSin(int i) { return CosTable()[(unsigned(i) + 192u) & 255u]; }

}  // namespace dx
