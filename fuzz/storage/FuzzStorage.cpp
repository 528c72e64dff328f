// libFuzzer target: any bytes as a compound file, walked, read and changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/storage/WalkCompoundFile.h"

// The largest seed (ours-difat.til, 7.1 MiB) holds streams past the sectors the header's table
// index covers, so it needs the extended index; libFuzzer's own default (the largest input, at
// most 1 MiB) would cut it short. Unless the command line sets -max_len, inputs may be this long.
static constexpr size_t kMaxLen = 8u << 20;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  // libFuzzer reads its flags after this returns; the new list lives as long as the process.
  static std::vector<char*> args;
  static std::string flag = "-max_len=" + std::to_string(kMaxLen);
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  storage_fuzz::WalkCompoundFile(data, size);
  return 0;
}
