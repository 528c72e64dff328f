// Replays every input the store's fuzzer kept (fuzz/regressions/storage-* and the
// fuzz_storage-* names `make fuzz` gives them) and its seeds through the fuzzer's entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/storage/WalkCompoundFile.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> Files(const fs::path& dir, bool (*wanted)(const std::string&)) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && wanted(e.path().filename().string())) out.push_back(e.path());
  return out;
}

TEST(StoreFuzzRegressions, EveryKeptInputIsHandled) {
  auto kept = [](const std::string& name) {
    return name.rfind("storage-", 0) == 0 || name.rfind("fuzz_storage-", 0) == 0;
  };
  for (const auto& p : Files(REGRESSIONS_DIR, kept)) {
    SCOPED_TRACE(p.filename().string());
    const auto bytes = Bytes(p);
    storage_fuzz::WalkCompoundFile(bytes.data(), bytes.size());  // must return, not crash
  }
}

// The seeds are whole libraries: every one must read back streams, or the fuzzer starts from
// nothing.
TEST(StoreFuzzRegressions, EverySeedIsHandledAndReadsBack) {
  const auto seeds = Files(SEEDS_DIR, [](const std::string&) { return true; });
  EXPECT_FALSE(seeds.empty());
  bool needsIndex = false;
  for (const auto& p : seeds) {
    SCOPED_TRACE(p.filename().string());
    const auto bytes = Bytes(p);
    EXPECT_GT(storage_fuzz::WalkCompoundFile(bytes.data(), bytes.size()), 0);
    // A version-3 file with more sectors than the header's 109 table sectors cover, and
    // extended index sectors in use.
    if (bytes.size() > 76 && bytes[26] == 3 && bytes.size() / 512 > 109 * 128 + 1 &&
        (bytes[72] | bytes[73] | bytes[74] | bytes[75]) != 0)
      needsIndex = true;
  }
  EXPECT_TRUE(needsIndex) << "no seed reaches the extended table index";
}

}  // namespace
