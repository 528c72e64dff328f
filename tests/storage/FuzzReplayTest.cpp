// Replays every input under fuzz/regressions/ whose name starts with "storage-".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/storage/WalkCompoundFile.h"

TEST(StoreFuzzRegressions, EveryKeptInputIsHandled) {
  std::vector<std::filesystem::path> inputs;
  for (auto& e : std::filesystem::directory_iterator(REGRESSIONS_DIR))
    if (e.path().filename().string().rfind("storage-", 0) == 0) inputs.push_back(e.path());
  for (const auto& p : inputs) {
    SCOPED_TRACE(p.filename().string());
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    storage_fuzz::WalkCompoundFile(bytes.data(), bytes.size());  // must return, not crash
  }
}
