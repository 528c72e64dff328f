// Replays every input the bitmap fuzzer has found (fuzz/regressions/image-* and the
// fuzz_image-* names `make fuzz` gives them), and its seeds, through the fuzzer's checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/image/ImageFuzzEntry.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptInputs() {
  std::vector<fs::path> files;
  const fs::path root = ORDRAKE_SOURCE_DIR;
  for (const fs::path& dir : {root / "fuzz" / "regressions", root / "fuzz" / "image" / "seeds"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && (dir.filename() == "seeds" || name.rfind("image-", 0) == 0 ||
                                     name.rfind("fuzz_image-", 0) == 0))
        files.push_back(entry.path());
    }
  }
  return files;
}

TEST(DibFuzzRegressions, KeptInputsHoldTheReaderInvariants) {
  for (const fs::path& file : KeptInputs()) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fuzzimage::CheckDibBytes(bytes.data(), bytes.size()), "");
  }
}

}  // namespace
