// libFuzzer target: any bytes as a compound file, walked, read and changed.
#include <cstddef>
#include <cstdint>

#include "fuzz/storage/WalkCompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  storage_fuzz::WalkCompoundFile(data, size);
  return 0;
}
