// libFuzzer target for the bitmap reader.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/image/ImageFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = fuzzimage::CheckDibBytes(data, size);
  // Any broken invariant aborts, so libFuzzer keeps the input as a crash; a plain read error
  // returns 0.
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_image: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
